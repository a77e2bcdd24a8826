// The form of a URL that may be shown: a password in its user information is masked.
#pragma once

#include <cstddef>

// Copies `url` into `out` (`size` bytes, always terminated) with the password of
// "scheme://user:password@host/..." replaced by "********"; text without "://" is copied as it is. Returns 1 when the copy is whole, 0
// when it was cut short.
int MaskUrlPassword(const char* url, char* out, size_t size);
