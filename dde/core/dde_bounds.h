#pragma once
// Every bound of the library, in one place (docs/protocol.md, "Bounds"): what a real program
// meets fits inside them, and no partner can make an instance hold more than they allow.

#include <cstddef>
#include <cstdint>

namespace dde {

// A name: a string handle, an item, and a service's or topic's spelling on the wire, in
// characters (bytes, once in Windows-1252), as DDE's own names.
inline constexpr std::size_t kMaxNameLength = 255;
// A bus name, D-Bus's own bound: a service's escaped name must fit in it.
inline constexpr std::size_t kMaxBusNameLength = 255;

// The data of one request answer, poke, execute or advise, and of one data handle that DdeAddData
// grows. D-Bus bounds an array at 64 MiB and a message at 128 MiB; Debian's
// session bus takes messages of up to 10^9 bytes.
inline constexpr std::size_t kMaxDataBytes = 16 * 1024 * 1024;

// Advise links of one conversation; a repeated start of the same link takes no more.
inline constexpr std::size_t kMaxLinksPerConversation = 4096;

// Calls that a server holds for one blocked conversation (EC_DISABLE, CBR_BLOCK), and the bytes
// that it holds for one client over all their conversations: one call of the largest data and
// room for others. A call beyond either is answered busy. A held call counts its byte arrays
// (command, item, data) and kHeldCallBytes for the rest of its message. Advise data is never
// held: it is sent at once, and the bus keeps what a slow client has not read yet.
inline constexpr std::size_t kMaxHeldCalls = 4096;
inline constexpr std::size_t kMaxHeldBytesPerClient = kMaxDataBytes + 4 * 1024 * 1024;
inline constexpr std::size_t kHeldCallBytes = 256;

// Conversations of one client with one server instance, and of one server instance with all its
// clients; the pairs read from one server's XTYP_WILDCONNECT answer, as many as one client may
// hold with it.
inline constexpr std::size_t kMaxConversationsPerClient = 64;
inline constexpr std::size_t kMaxConversationsPerServer = 4096;
inline constexpr std::size_t kMaxOfferedPairs = kMaxConversationsPerClient;

// Objects of one kind (strings, data, conversations, lists) in one instance: 2^20, the slot
// field of a handle; the next one throws std::bad_alloc, as memory running out does.
inline constexpr int kObjectSlotBits = 20;

// How long each call of a connect waits for its answer, unless DdeSetConnectTimeout says.
inline constexpr std::uint64_t kDefaultConnectTimeoutUs = 5'000'000;

}  // namespace dde
