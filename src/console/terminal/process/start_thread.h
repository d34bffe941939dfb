#pragma once

#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace console {

/// Starts a thread running `body`; when the system cannot start one (no
/// memory for its stack, too many threads), throws std::system_error whose
/// message says which: "cannot start the keyboard thread: Resource
/// temporarily unavailable" for `what` "the keyboard thread".
template <typename Body>
std::thread startThread(const char* what, Body&& body) {
  try {
    return std::thread(std::forward<Body>(body));
  } catch (const std::system_error& error) {
    throw std::system_error(error.code(), std::string("cannot start ") + what);
  }
}

}  // namespace console
