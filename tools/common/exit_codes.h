#pragma once
// The exit codes of ddectl and velmo-feed, on which a script can branch.

namespace exit_code {

inline constexpr int kAcknowledged = 0;
inline constexpr int kNotProcessed = 1;  // velmo-feed: something was not sent or not acknowledged
inline constexpr int kBusy = 2;
inline constexpr int kNoConversation = 3;
inline constexpr int kNoAnswer = 4;
inline constexpr int kNoBus = 5;   // also: the partner ended before it answered
inline constexpr int kUsage = 64;  // as sysexits' EX_USAGE

}  // namespace exit_code
