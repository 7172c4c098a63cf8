// QXT_ASAN is defined when the tests are built with AddressSanitizer, which reserves more
// address space than a test's memory limit allows.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QXT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QXT_ASAN 1
#endif
#endif
