#pragma once
// The one-message box: a text and a close control. A new message replaces the shown one.

#include "platform/core/world.h"
#include "platform/ui/widgets.h"

#include <string>

namespace throng {

class MsgBox : public Component {
public:
    static constexpr const char* kindName = "MsgBox";

    Ref<Text> txtmatn;                  // the message
    bool isRealtime = false;            // closing destroys the box instead of hiding it
    static inline Ref<MsgBox> Instance; // the first box created
    static constexpr int deffontsize = 38;

    static void describe(KindBuilder<MsgBox>& k);

    void onCreate() override;
    void Show(const std::string& msg, int fontsize);
    void closeMe();
};

} // namespace throng
