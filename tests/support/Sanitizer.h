#pragma once

namespace provix::test {

// The address sanitizer reserves terabytes of address space for its shadow, so a test that limits
// a process's address space (ulimit -v, prlimit --as) cannot run under it.
constexpr bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

}  // namespace provix::test
