#pragma once

namespace zefra::testing {

// A port on 127.0.0.1 that nothing listened on at the moment of the call. It
// may be taken before the caller binds it: a server started on it must be
// able to try another. Throws std::runtime_error when no socket can be made.
int FreePort();

}  // namespace zefra::testing
