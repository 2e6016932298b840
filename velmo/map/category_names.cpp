/*
 * Turns a category given as text into an index in kCategoryLetters, and reads the names of those
 * letters from the settings. CategoryIndex tries the letter, then the names it is handed, then the
 * fixed feed words, which lead back to an index through LetterIndex. A configured name therefore
 * wins over a feed word of the same text.
 */
#include "velmo/map/category_names.h"

#include "velmo/map/map_symbols.h"

#include <QSettings>

#include <iterator>

namespace {

struct FeedWord {
    const char* word;
    const char* letter;
};

// What velmo-feed sends for the AIS ship types, and the letter whose symbol each takes.
const FeedWord kFeedWords[] = {{"passenger", "A"},  {"pleasure", "B"}, {"search and rescue", "E"},
                               {"fishing", "G"},    {"tanker", "T"},   {"tug", "M"},
                               {"towing", "M"},     {"sailing", "S"},  {"cargo", "C"},
                               {"high speed", "H"}, {"pilot", "L"},    {"other", "_"}};

int LetterIndex(const QString& letter)
{
    for (std::size_t i = 0; i < std::size(kCategoryLetters); ++i)
        if (letter == QLatin1String(kCategoryLetters[i]))
            return int(i);
    return -1;
}

}  // namespace

CategoryNames ReadCategoryNames(const QSettings& settings)
{
    CategoryNames read;
    // names has eleven places, so kCategoryLetters must not grow beyond that without it.
    for (std::size_t i = 0; i < std::size(kCategoryLetters); ++i) {
        const QString name =
            settings.value(QStringLiteral("targets/category") + QLatin1String(kCategoryLetters[i]))
                .toString()
                .trimmed();
        if (!name.isEmpty())
            read.names[i] = name;
    }
    return read;
}

int CategoryIndex(const QString& category, const CategoryNames& names)
{
    if (const int letter = LetterIndex(category); letter >= 0)
        return letter;
    const QString text = category.trimmed();
    for (std::size_t i = 0; i < names.names.size(); ++i)
        if (text.compare(names.names[i], Qt::CaseInsensitive) == 0)
            return int(i);
    // "Towing" differs from the default name "Tug or towing", so it is matched here and takes the
    // letter M.
    for (const FeedWord& feed : kFeedWords)
        if (text.compare(QLatin1String(feed.word), Qt::CaseInsensitive) == 0)
            return LetterIndex(QLatin1String(feed.letter));
    return int(std::size(kCategoryLetters)) - 1;
}
