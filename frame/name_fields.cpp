/*
 * Rewrites the user's three texts in place so that, on success, none is empty or holds a blank
 * that would split it into two fields; a refusal ends the work at once and leaves the later texts
 * as they were.
 */
#include "frame/name_fields.h"

#include <algorithm>

#include "frame/frame_format.h"
#include "frame/text_helpers.h"

namespace {

// Label and tag: their blanks become "_", and nothing at all becomes "_".
void MakeNameField(std::string& text)
{
    // Trimming comes first, or the outer blanks would turn into "_" as well: " ab c " gives
    // "ab_c".
    TrimBlanks(text);
    ReplaceChar(text, ' ', '_');
    if (text.empty())
        text.push_back('_');
}

bool IsCategory(const std::string& text)
{
    return std::find(kCategories.begin(), kCategories.end(), text) != kCategories.end();
}

}  // namespace

bool MakeNameFields(std::string& label, std::string& category, std::string& tag)
{
    MakeNameField(label);
    if (label.size() > kLabelMaxLength)
        return false;

    TrimBlanks(category);
    if (category.empty())
        category.push_back('_');
    // An inner blank is not replaced here, so such a category matches no entry.
    if (!IsCategory(category))
        return false;

    MakeNameField(tag);
    return tag.size() <= kTagMaxLength;
}
