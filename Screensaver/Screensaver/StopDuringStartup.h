#pragma once

namespace pndw_videoplayer {

// Thrown by the start-up steps of a run (the renderer's texture sets among
// them) when a quit request arrived while they ran: the run ends as the
// first input poll would have ended it. Not a std::exception, so that no
// player's fallback takes it for a failure.
struct StopDuringStartup {};

} // namespace pndw_videoplayer
