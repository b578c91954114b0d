// The failures of the crypto layer. Callers tell them apart by type, never by text: a message whose
// bytes fail with FormatError is marked as failed for good, while any other failure (a tag that does
// not verify, a library fault) leaves it pending for a later attempt. So no type here derives from
// another, and the crypto code never turns one kind into the other behind the caller's back.
#pragma once

#include <stdexcept>
#include <string>

namespace zunt::crypto {

// Outside bytes that cannot be what they claim to be: too short, wrong framing. No key will ever
// make them open. The text goes to logs as it is, in French.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// AES-256-GCM refused the tag: wrong key, other associated data, or altered bytes. Under another key
// the same bytes may still open, which is why this is not a format error.
class AuthenticationError : public std::runtime_error {
 public:
  AuthenticationError() : std::runtime_error("authentification du chiffré refusée") {}
};

// The operation is not possible in the current state (a sealing worker gone, a file that changed).
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A byte range outside the data it addresses.
class RangeError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// OpenSSL failed where it has no business failing (allocation, a missing algorithm). The text names
// the call and OpenSSL's own reason; it never contains key material.
class LibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zunt::crypto
