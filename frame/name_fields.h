#pragma once
// The label, category and tag of a position frame, made from the user's texts.

#include <string>

// Trims the outer blanks of the three texts, turns the inner blanks of label and tag into "_"
// and an empty text into "_". False when the label is longer than 20 bytes, the category is not
// one of the set, or the tag is longer than 10 bytes.
bool MakeNameFields(std::string& label, std::string& category, std::string& tag);
