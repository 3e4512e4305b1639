/*
 * Builds two scenes in code: a gallery of screen elements, figures and props, and a city with a
 * walking crowd. Small helpers create an object or attach a component and return it for further
 * settings; the two build functions compose their scenes from them. Movement comes from two
 * behaviours: GalleryDirector animates what the gallery's builders put into its references, and
 * DemoWanderer sends its person from one random street point to the next. Each build function
 * registers these kinds first, then creates its objects while its loading scope is alive.
 */
#include "app/demo_scenes.h"

#include "platform/core/codecs.h"
#include "platform/math/rotation.h"
#include "platform/nav/city.h"
#include "platform/nav/nav_agent.h"
#include "platform/nav/navigation.h"
#include "platform/ui/floating_text.h"
#include "platform/ui/layout.h"
#include "platform/ui/lists.h"
#include "platform/ui/popup_panel.h"
#include "platform/ui/widgets.h"
#include "platform/view/camera.h"
#include "platform/view/renderer.h"
#include "platform/view/sound.h"

#include <cmath>
#include <glm/gtc/constants.hpp>

namespace throng {

namespace {

// Crowd colours with the rim light each crowd wears.
struct CrowdLook {
    Color body;
    Color rim;
};
// Entry 0 dresses the gallery's standing group and 1 to 3 its runners. The character grid uses all
// six, so with fewer entries its loop would read past the end.
const CrowdLook kCrowds[] = {
    {{0.20f, 0.45f, 0.95f, 1}, {1.0f, 0.85f, 0.2f, 1}}, {{0.92f, 0.25f, 0.25f, 1}, {1.0f, 1.0f, 1.0f, 1}},
    {{0.25f, 0.80f, 0.35f, 1}, {0.9f, 1.0f, 0.5f, 1}},  {{0.95f, 0.60f, 0.15f, 1}, {1.0f, 0.9f, 0.6f, 1}},
    {{0.65f, 0.35f, 0.90f, 1}, {0.6f, 0.9f, 1.0f, 1}},  {{0.85f, 0.85f, 0.85f, 1}, {0.3f, 0.3f, 0.3f, 1}},
};

Color rgb(int hex, float alpha = 1) {
    return {float((hex >> 16) & 0xFF) / 255.0f, float((hex >> 8) & 0xFF) / 255.0f, float(hex & 0xFF) / 255.0f,
            alpha};
}

// --- Screen elements

// An element placed from the top centre of its parent: `top` px down, `x` px right of centre.
SceneObject* element(World& w, SceneObject* parent, std::string name, float x, float top, glm::vec2 size) {
    SceneObject* o = w.createObject(std::move(name), parent);
    auto* r = o->add<ScreenRect>();
    r->anchorMin = r->anchorMax = {0.5f, 1.0f};
    r->pivot = {0.5f, 1.0f};
    // Screen y grows upward, hence the minus: a top of 20 gives y = -20.
    r->anchoredPosition = {x, -top};
    r->sizeDelta = size;
    return o;
}

// A child filling its parent, inset by `inset` px on the left and right.
SceneObject* filling(World& w, SceneObject* parent, std::string name, float inset = 0) {
    SceneObject* o = w.createObject(std::move(name), parent);
    auto* r = o->add<ScreenRect>();
    r->stretch();
    // With stretched anchors this is added to the parent's size: an inset of 12 in a parent 680
    // wide leaves 656, so 12 px stay free on each side.
    r->sizeDelta = {-2 * inset, 0};
    return o;
}

Text* addText(SceneObject* o, std::string text, int size, Color color,
              TextAlignment alignment = TextAlignment::MiddleCenter) {
    auto* t = o->add<Text>();
    t->text = std::move(text);
    t->fontSize = size;
    t->color = color;
    t->alignment = alignment;
    return t;
}

Image* addImage(SceneObject* o, Color color, std::string sprite = {}) {
    auto* i = o->add<Image>();
    i->color = color;
    i->sprite.name = std::move(sprite);
    return i;
}

Renderer* addRenderer(SceneObject* o, std::string mesh, Color color, Color rim = Color(0)) {
    auto* r = o->add<Renderer>();
    r->mesh = std::move(mesh);
    r->color = color;
    // The default rim has alpha 0 and sets nothing, so the renderer keeps its own rim colour.
    if (rim.w > 0) r->setColor("_RimColor", rim);
    return r;
}

SceneObject* figure(World& w, SceneObject* parent, glm::vec3 at, float yawDegrees, const CrowdLook& look,
                    bool running) {
    SceneObject* o = w.createObject("Person", parent);
    o->localPosition = at;
    o->localRotation = math::rotationAbout({0, 1, 0}, yawDegrees);
    addRenderer(o, "figure", look.body, look.rim);
    o->add<Animator>()->setBool("Run", running);
    return o;
}

// --- Behaviours of the demo scenes

// Walks its person from street to street of the demo city and tells the animator when it runs.
struct DemoWanderer : Component {
    static constexpr const char* kindName = "DemoWanderer";
    float arriveDistance = 1.5f;   // m from the destination that counts as there
    glm::vec2 roamHalfSize{40.0f}; // m each way from the city's centre

    static void describe(KindBuilder<DemoWanderer>& k) {
        k.field("arriveDistance", &DemoWanderer::arriveDistance);
        k.field("roamHalfSize", &DemoWanderer::roamHalfSize);
    }

    void onStart() override {
        // The city demo creates all its people at one spot, so each is first moved to a street
        // point of its own; otherwise the crowd would set out as one heap.
        if (auto* agent = get<NavAgent>()) agent->warp(randomStreetPoint());
        pickDestination();
    }

    void tick() override {
        auto* agent = get<NavAgent>();
        if (!agent) return;
        // While a path is pending nothing new is picked, or each tick could replace the
        // destination before its route is ready. An invalid path counts as finished, so the person
        // tries another point instead of waiting forever.
        if (!agent->pathPending() &&
            (agent->pathStatus() == NavPathStatus::Invalid || agent->remainingDistance() < arriveDistance))
            pickDestination();
        if (auto* animator = get<Animator>()) animator->setBool("Run", glm::length(agent->velocity()) > 0.6f);
    }

private:
    // Draws random points in the roaming area until one lies on a street, at most 30 times; after
    // that the last point is used wherever it lies. Without a city the person's own position is
    // returned.
    glm::vec3 randomStreetPoint() {
        const CityGenerator* city = world().findFirst<CityGenerator>();
        if (!city) return object().position();
        const glm::vec2 size = city->geometry().groundSize;
        // The area is centred on the ground and kept 2 m inside its edges: on ground 200 m across,
        // a half size of 40 gives 60 to 140, and one of 100 gives 2 to 198.
        const glm::vec2 low = glm::max(size * 0.5f - roamHalfSize, glm::vec2(2.0f));
        const glm::vec2 high = glm::min(size * 0.5f + roamHalfSize, size - 2.0f);
        glm::vec2 p{0.0f};
        for (int attempt = 0; attempt < 30; ++attempt) {
            p.x = random().range(low.x, high.x);
            p.y = random().range(low.y, high.y);
            if (city->geometry().isOnStreet(p, 0.6f)) break;
        }
        // The city plan is flat: its second coordinate becomes the world's z, and y is the height.
        return {p.x, 0.0f, p.y};
    }

    void pickDestination() {
        if (auto* agent = get<NavAgent>()) agent->setDestination(randomStreetPoint());
    }
};

// Keeps the gallery moving: runners circle, the radial fill turns, "+1" floats over a runner
// with the recruit sound, and the pop-up closes and comes back.
struct GalleryDirector : Component {
    static constexpr const char* kindName = "GalleryDirector";
    // These references are set by buildGallery and buildGalleryScreen. tick tests each one, so a
    // missing one drops just the effects that need it.
    Ref<SceneObject> runners;
    Ref<Image> radial;
    Ref<PopupPanel> popup;
    Ref<FloatingText> floaters;
    // Must not be 0, as tick divides the time by it.
    float lapSeconds = 8;     // s per circle of the runners
    float floatEvery = 0.75f; // s between "+1"s
    float popupCycle = 4;     // s from one pop-in to the next

    static void describe(KindBuilder<GalleryDirector>& k) {
        k.field("runners", &GalleryDirector::runners);
        k.field("radial", &GalleryDirector::radial);
        k.field("popup", &GalleryDirector::popup);
        k.field("floaters", &GalleryDirector::floaters);
        k.field("lapSeconds", &GalleryDirector::lapSeconds);
        k.field("floatEvery", &GalleryDirector::floatEvery);
        k.field("popupCycle", &GalleryDirector::popupCycle);
    }

    void onStart() override {
        if (PopupPanel* p = popup.get()) p->show();
    }

    void tick() override {
        const float t = float(time().time());
        if (SceneObject* group = runners.get()) {
            const auto& people = group->children();
            for (std::size_t i = 0; i < people.size(); ++i) {
                // One turn per lapSeconds, with the runners spread evenly: with 4 runners and 8 s,
                // each is a quarter turn from the next, and runner 0 reaches pi / 2 at t = 2.
                const float angle = glm::two_pi<float>() * (t / lapSeconds + float(i) / float(people.size()));
                people[i]->localPosition = {3.2f * std::cos(angle), 0.0f, 7.0f + 2.2f * std::sin(angle)};
                // The direction of travel: the derivative of the position above, divided by 3.2.
                // The path is an ellipse, so the tangent of a plain circle would point slightly
                // off it.
                people[i]->localRotation =
                    math::lookRotation({-std::sin(angle), 0.0f, std::cos(angle) * 2.2f / 3.2f});
            }
            sinceFloat_ += time().deltaTime();
            if (sinceFloat_ >= floatEvery && !people.empty()) {
                sinceFloat_ = 0;
                if (FloatingText* f = floaters.get())
                    f->show(*people[std::size_t(floats_++) % people.size()], "+1", 44, rgb(0xffe14d), 2.3f);
                if (auto* sound = get<SoundSource>()) sound->play();
            }
        }
        // The sine is first brought into 0 to 1, so the fill swings between 0.15 and 1 and never
        // empties.
        if (Image* r = radial.get()) r->fillAmount = 0.15f + 0.85f * (0.5f + 0.5f * std::sin(t * 0.9f));
        if (PopupPanel* p = popup.get()) {
            // With a cycle of 4 s the pop-up is open for the first 3 s and closed in the last one.
            // The isClosing test lets a close still under way finish before show is called again.
            const float phase = std::fmod(t, popupCycle);
            if (phase > popupCycle * 0.75f && p->isShown())
                p->close();
            else if (phase < popupCycle * 0.75f && !p->isShown() && !p->isClosing())
                p->show();
        }
    }

private:
    float sinceFloat_ = 1000; // the first "+1" comes at once
    // Counts the "+1"s; its remainder by the number of runners picks them in turn: 0, 1, 2, 3, 0.
    int floats_ = 0;
};

// The target must differ from the position, since their difference is the view direction.
SceneObject* mainCamera(World& w, glm::vec3 position, glm::vec3 target, float fieldOfView) {
    SceneObject* o = w.createObject("Main Camera");
    o->tag = "MainCamera";
    o->localPosition = position;
    o->localRotation = math::lookRotation(target - position);
    auto* camera = o->add<Camera>();
    camera->fieldOfView = fieldOfView;
    camera->backgroundColor = rgb(0x6fa8dc);
    return o;
}

// Lays out the canvas from top to bottom, each row at its distance in px from the top edge. Along
// the way it gives the director its radial fill, pop-up and floating-text layer; the runners come
// from buildGallery.
void buildGalleryScreen(World& w, SceneObject& canvasObject, GalleryDirector& director) {
    SceneObject* canvas = &canvasObject;
    const Color white{1.0f}, ink = rgb(0x1d2433), panel{0.05f, 0.07f, 0.12f, 0.6f};

    addText(element(w, canvas, "Title", 0, 20, {680, 70}), "Gallery", 56, white);
    SceneObject* rich = element(w, canvas, "RichText", 0, 92, {680, 46});
    addText(rich, "<color=#ffd23f>Rival</color> joined <color=#ff5a5a>your crowd</color>", 34, white);
    rich->add<Outline>()->effectColor = {0, 0, 0, 0.6f};

    SceneObject* message = element(w, canvas, "PersianMessage", 0, 146, {680, 64});
    addImage(message, panel);
    addText(filling(w, message, "Text", 12), kPersianMessage, 40, rgb(0xff7070));

    // Sprites, drawn by the front end when there is no file for them.
    const char* sprites[] = {"sprites/person", "sprites/crown", "sprites/arrow", "sprites/bomb",
                             "sprites/lock"};
    const Color tints[] = {white, rgb(0xffd23f), rgb(0x5ee35e), rgb(0x20242c), rgb(0xd0d4dc)};
    for (int i = 0; i < 8; ++i) {
        // Eight cells 70 px wide, 82 px apart, run from x = -287 to 287, which centres the row and
        // leaves gaps of 12.
        SceneObject* cell = element(w, canvas, "Sprite", -287.0f + 82.0f * float(i), 226, {70, 70});
        if (i < 5)
            addImage(cell, tints[i], sprites[i])->preserveAspect = true;
        else if (i < 7)
            addImage(cell, white, "avatars/avatar_" + std::to_string(i - 5));
        else
            cell->add<RawImage>()->texture.name = "avatars/avatar_2";
    }

    // Fills: a bar from the left, a crown from the bottom, a dial clockwise from the top.
    SceneObject* bar = element(w, canvas, "Bar", -170, 342, {300, 34});
    addImage(bar, {1, 1, 1, 0.25f});
    // The fill covers its dim bar completely, and fillAmount decides how much of it shows: 0.7 of
    // 300 px is 210 px.
    Image* barFill = addImage(filling(w, bar, "Fill"), rgb(0xffd23f));
    barFill->fillMethod = FillMethod::Horizontal;
    barFill->fillAmount = 0.7f;
    Image* crownFill =
        addImage(element(w, canvas, "CrownFill", 70, 314, {90, 90}), rgb(0xffd23f), "sprites/crown");
    crownFill->fillMethod = FillMethod::Vertical;
    crownFill->fillAmount = 0.5f;
    SceneObject* dial = element(w, canvas, "Dial", 220, 314, {90, 90});
    addImage(dial, {1, 1, 1, 0.25f}, "sprites/circle");
    Image* dialFill = addImage(filling(w, dial, "Fill"), rgb(0x4dd0ff), "sprites/circle");
    dialFill->fillMethod = FillMethod::Radial;
    // Only a starting value: the director's tick overwrites it on every frame.
    dialFill->fillAmount = 0.65f;
    director.radial = dialFill;

    // Buttons: one that takes presses, one switched off.
    SceneObject* play = element(w, canvas, "PlayButton", -165, 420, {300, 90});
    addImage(play, rgb(0x2eb82e));
    play->add<Button>();
    Outline* playOutline = play->add<Outline>();
    playOutline->effectColor = {0, 0, 0, 0.8f};
    playOutline->effectDistance = {3, -3};
    addText(filling(w, play, "Label"), "Play", 44, white);
    SceneObject* locked = element(w, canvas, "LockedButton", 165, 420, {300, 90});
    addImage(locked, rgb(0x3a7bd5));
    locked->add<Button>()->interactable = false;
    addText(filling(w, locked, "Label", 20), "Locked", 40, white, TextAlignment::MiddleLeft);
    // 17 px down centres a lock 56 px high in a button of 90. The label is left-aligned, which
    // leaves the right side to the lock.
    addImage(element(w, locked, "Lock", 100, 17, {56, 56}), white, "sprites/lock");

    // A name field: its text and placeholder are ordinary texts.
    SceneObject* field = element(w, canvas, "NameField", 0, 526, {480, 76});
    addImage(field, white);
    auto* input = field->add<TextInput>();
    input->characterLimit = 16;
    input->textView = addText(filling(w, field, "Text", 16), "", 36, ink, TextAlignment::MiddleLeft);
    SceneObject* placeholder = filling(w, field, "Placeholder", 16);
    addText(placeholder, "Your name", 36, rgb(0x9aa0a8), TextAlignment::MiddleLeft);
    input->placeholder = placeholder;

    // A bar laid out across and turned upright about its centre, as crowd markers turn.
    SceneObject* turned = element(w, canvas, "TurnedBar", 300, 564, {100, 16});
    // The top-centre pivot from element would swing the bar aside; about its middle it turns in
    // place. The centre now lies 564 px down, so the upright bar spans 514 to 614 and ends just
    // above the leaderboard at 620.
    turned->get<ScreenRect>()->pivot = {0.5f, 0.5f};
    turned->localRotation = math::fromEulerDegrees({0, 0, 90});
    addImage(turned, rgb(0xff8a2b));

    // A leaderboard of rows placed by a vertical list.
    SceneObject* board = element(w, canvas, "Leaderboard", 0, 620, {600, 188});
    addImage(board, panel);
    auto* rows = board->add<VerticalList>();
    // Four rows of 40, three gaps of 4 and the 8 on top take 180 of the board's 188 px, leaving 8
    // below.
    rows->spacing = 4, rows->paddingTop = 8, rows->paddingLeft = 8, rows->paddingRight = 8;
    const char* names[] = {"Ann", "Rival", "سارا", "Bo"};
    const int scores[] = {128, 97, 64, 12};
    for (int i = 0; i < 4; ++i) {
        SceneObject* row = element(w, board, "Row", 0, 0, {0, 40});
        addImage(row, i == 0 ? Color(1.0f, 0.82f, 0.25f, 0.35f) : Color(1, 1, 1, 0.08f));
        SceneObject* rank = filling(w, row, "Rank");
        addText(rank, std::to_string(i + 1) + ".", 30, white, TextAlignment::MiddleLeft)->color =
            rgb(0xffd23f);
        rank->get<ScreenRect>()->sizeDelta = {-24, 0};
        addImage(element(w, row, "Avatar", -200, 3, {34, 34}), white, "avatars/avatar_" + std::to_string(i));
        SceneObject* name = filling(w, row, "Name");
        // Works together with the next line: a width 200 px smaller leaves 100 free on each side,
        // and the shift by 90 makes that 190 on the left, past rank and avatar, and 10 on the
        // right.
        name->get<ScreenRect>()->anchoredPosition = {90, 0};
        name->get<ScreenRect>()->sizeDelta = {-200, 0};
        addText(name, names[i], 30, white, TextAlignment::MiddleLeft);
        SceneObject* score = filling(w, row, "Score", 16);
        addText(score, std::to_string(scores[i]), 30, white, TextAlignment::MiddleRight);
    }

    // Characters in a grid; the last two are locked.
    SceneObject* grid = element(w, canvas, "Characters", 0, 824, {600, 90});
    auto* cells = grid->add<GridList>();
    // Six cells of 90, five gaps of 10 and the padding of 2 need 592 px, so all fit in one row of
    // the 600 px grid.
    cells->cellSize = {90, 90};
    cells->spacing = {10, 10};
    cells->paddingLeft = 2;
    for (int i = 0; i < 6; ++i) {
        SceneObject* cell = element(w, grid, "Character", 0, 0, {90, 90});
        addImage(cell, kCrowds[i].body);
        addImage(filling(w, cell, "Icon", 12), white, "sprites/person")->preserveAspect = true;
        if (i >= 4) {
            addImage(filling(w, cell, "Shade"), {0, 0, 0, 0.55f});
            addImage(element(w, cell, "Lock", 0, 22, {46, 46}), white, "sprites/lock");
        }
    }

    // A pop-up that comes and goes.
    SceneObject* popup = element(w, canvas, "Popup", 0, 930, {440, 100});
    addImage(popup, rgb(0xff8a2b));
    popup->add<Outline>()->effectDistance = {2, -2};
    addText(filling(w, popup, "Text"), "New record!", 48, white);
    director.popup = popup->add<PopupPanel>();

    SceneObject* floaters = w.createObject("Floaters", canvas);
    floaters->add<ScreenRect>()->stretch();
    director.floaters = floaters->add<FloatingText>();
}

} // namespace

// Both build functions call this before they add a behaviour, so their callers need not.
void registerDemoSceneKinds() {
    registerKinds<DemoWanderer, GalleryDirector>();
}

void buildGallery(World& w) {
    registerDemoSceneKinds();
    // Lives until the function returns, so the director's references are all set within this
    // scope.
    auto loading = w.loading();
    mainCamera(w, {0, 6.5f, -9}, {0, 6.0f, 9}, 60);

    SceneObject* set = w.createObject("Set");
    SceneObject* ground = w.createObject("Ground", set);
    ground->localScale = {60, 1, 60};
    ground->localPosition = {0, 0, 15};
    addRenderer(ground, "ground", rgb(0x9fb08a));
    const glm::vec3 blocks[] = {{-9, 4, 16}, {9, 6, 18}, {0, 5, 26}, {-4, 2, 12}};
    for (int i = 0; i < 4; ++i) {
        SceneObject* b = w.createObject("Building", set);
        b->localPosition = blocks[i];
        // The y in blocks is half the height: 4 gives a scale of 8, and a unit box centred on its
        // origin then stands on the ground at y = 0.
        b->localScale = {5, blocks[i].y * 2, 5};
        Renderer* r = addRenderer(b, "box", i % 2 ? rgb(0xe8dcc8) : rgb(0xc9d3e0));
        if (i == 3) r->opacity = 0.35f; // a see-through occluder
    }
    figure(w, set, {-2.2f, 0, 3.5f}, 200, kCrowds[0], false);
    SceneObject* leader = figure(w, set, {0, 0, 3}, 180, kCrowds[0], false);
    leader->localScale = glm::vec3(1.25f);
    SceneObject* crown = w.createObject("Crown", leader);
    // As a child of the leader the crown scales with it: 1.9 becomes 1.9 * 1.25 = 2.375 above the
    // ground.
    crown->localPosition = {0, 1.9f, 0};
    addRenderer(crown, "crown", rgb(0xffd23f), rgb(0xffffff));
    figure(w, set, {2.2f, 0, 3.5f}, 160, kCrowds[0], false);
    SceneObject* bomb = w.createObject("Bomb", set);
    bomb->localPosition = {3.6f, 0, 6};
    bomb->localScale = glm::vec3(0.9f);
    addRenderer(bomb, "bomb", rgb(0x2a2d36), rgb(0xff5a3a));

    SceneObject* runners = w.createObject("Runners", set);
    // The looks run 1, 2, 3, 1, which leaves 0 to the standing group. The position is the centre
    // of the director's ellipse, and its first tick replaces it.
    for (int i = 0; i < 4; ++i)
        figure(w, runners, {0, 0, 7}, 0, kCrowds[1 + i % 3], true);

    SceneObject* canvas = w.createObject("Gallery");
    canvas->add<Canvas>();
    SceneObject* directorObject = w.createObject("Director");
    auto* director = directorObject->add<GalleryDirector>();
    director->runners = runners;
    // Must sit on the director's own object, because that is where tick looks for it.
    auto* sound = directorObject->add<SoundSource>();
    sound->clip.name = "sounds/recruit";
    sound->volume = 0.4f;
    buildGalleryScreen(w, *canvas, *director);
}

void buildCityDemo(World& w, int people, int seed) {
    registerDemoSceneKinds();
    {
        auto loading = w.loading();
        // The city's looks are templates the generator copies, as a scene file gives them.
        SceneObject* groundLook = w.createTemplate("GroundLook");
        addRenderer(groundLook, "ground", rgb(0x8d9488));
        SceneObject* buildingLook = w.createTemplate("BuildingLook");
        addRenderer(buildingLook, "box", Color(0.85f, 0.8f, 0.73f, 1));
        SceneObject* cityObject = w.createObject("City");
        auto* city = cityObject->add<CityGenerator>();
        city->seed = seed;
        city->groundTemplate = groundLook;
        city->buildingTemplate = buildingLook;
        mainCamera(w, {100, 34, 58}, {100, 0, 100}, 60);

        SceneObject* crowd = w.createObject("People");
        for (int i = 0; i < people; ++i) {
            // The looks repeat after the last one: with six of them, person 6 wears look 0 again.
            const CrowdLook& look = kCrowds[std::size_t(i) % std::size(kCrowds)];
            SceneObject* person = figure(w, crowd, {100, 0, 100}, 0, look, false);
            // DemoWanderer steers through this agent and does nothing without it.
            person->add<NavAgent>();
            // A big crowd fills the whole city; a small one stays where the camera looks.
            person->add<DemoWanderer>()->roamHalfSize = glm::vec2(people > 300 ? 100.0f : 40.0f);
        }

        SceneObject* canvas = w.createObject("Hud");
        canvas->add<Canvas>();
        SceneObject* title = element(w, canvas, "Title", 0, 20, {680, 64});
        addText(title, "Throng", 52, Color(1.0f));
        title->add<Outline>()->effectDistance = {2, -2};
        SceneObject* count = element(w, canvas, "Count", 0, 84, {680, 40});
        addText(count, std::to_string(people) + " people in the streets", 30, Color(1.0f));
        count->add<Outline>();
    }
}

} // namespace throng
