#pragma once
// What the server link shows in the window.

#include <string_view>

class LinkView {
public:
    virtual void setStatusLine(std::string_view text) = 0;
    virtual void setResultLine(std::string_view text) = 0;
    // Modal: returns when the user has dismissed the box.
    virtual void showErrorBox(std::string_view text) = 0;

protected:
    ~LinkView() = default;
};
