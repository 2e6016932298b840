#pragma once
// An X display that takes connections and never answers them: the socket of a
// free display number in the abstract namespace, where libxcb looks first for
// ":N", listening with nobody to read what arrives.

#include <string>

class SilentDisplay {
public:
    SilentDisplay();
    ~SilentDisplay();
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    bool isListening() const { return m_socket >= 0; }
    // ":N", for DISPLAY.
    std::string name() const { return m_name; }

private:
    int m_socket = -1;
    std::string m_name;
};
