// Per-user protection of the small secrets that programs keep in their files (the console's
// remembered password): a protected text can be turned back only by the same user on the
// same machine, so the file alone does not give the secret away.
//
// The key is 32 random bytes in "<config home>/tovik/protect.key", where the config home is
// $XDG_CONFIG_HOME when that is an absolute path and ~/.config otherwise. The folder is made
// with mode 0700 and the key file with mode 0600. The key is created once, on the first
// protect, atomically: written complete and synced under a temporary name and then linked
// into place, so that processes creating it at the same time all end up with the one key.
//
// A protected text is "tvp1", a 24-byte nonce and the sealed text (authenticator and cipher
// text of libsodium's secretbox). Nothing here logs; failures come back as empty results.
#pragma once

#include <optional>
#include <string>

namespace tovik::platform {

// The protected form of the text; nothing when no key could be read or created.
std::optional<std::string> protect_text(const std::string& clear);

// The text back; nothing when the bytes are not a protected text, were changed, were
// protected with another key, or when there is no key.
std::optional<std::string> unprotect_text(const std::string& sealed);

// Where the key is (or would be); empty when there is no home folder to put it in.
std::string protect_key_path();

}  // namespace tovik::platform
