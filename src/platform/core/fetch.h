#pragma once
// Fetching memory into the caches ahead of its use, where a loop knows what it reads next.

#include <cstddef>

namespace throng {

// Starts fetching every cache line of an object. A prefetch never faults, so the address may be
// one kept from an earlier look whose object has gone since: the fetch is then only wasted.
template <class T>
void fetchLines(const T* object) {
    const char* at = reinterpret_cast<const char*>(object);
    for (std::size_t offset = 0; offset < sizeof(T); offset += 64)
        __builtin_prefetch(at + offset);
}

} // namespace throng
