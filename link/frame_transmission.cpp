#include "link/frame_transmission.h"

#include "link/link_view.h"
#include "platform/conv/client_conversation.h"

#include <array>

void TransmitFrame(const std::string& text, bool linkOpen, ClientConversation& conversation,
                   LinkView& view)
{
    if (text.empty()) {
        view.showErrorBox(kNoFrameText);
        return;
    }
    if (!linkOpen) {
        view.showErrorBox(kNotConnectedText);
        return;
    }
    std::array<char, kRequestBufferSize> request{};
    const bool fits = text.size() < request.size();
    if (fits)
        text.copy(request.data(), text.size());
    const bool started = fits && conversation.ExecuteMacro(request.data());
    view.setResultLine(started ? kTransmitSuccessText : kTransmitFailureText);
}
