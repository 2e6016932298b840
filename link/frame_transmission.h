#pragma once
// Sending the frame field's text to the server as one execute request.

#include <string>

class ClientConversation;
class LinkView;

inline constexpr const char* kNoFrameText = "No frame to send";
inline constexpr const char* kNotConnectedText = "Not connected to the server";
inline constexpr const char* kTransmitSuccessText = "Success to transmit the frame";
inline constexpr const char* kTransmitFailureText = "Failure to transmit the frame";

// The request holds the text and its NUL.
inline constexpr std::size_t kRequestBufferSize = 256;

// text: the frame field's bytes, sent as they are. A text that does not fit the
// request buffer is not sent, rather than sent cut.
void TransmitFrame(const std::string& text, bool linkOpen, ClientConversation& conversation,
                   LinkView& view);
