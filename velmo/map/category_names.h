#pragma once
// The categories' names in words, for the legend: each of the frame's eleven letters has a name,
// a setting with a default for what velmo-feed sends. A record's category picks its letter by the
// letter itself, by the letter's name, or by one of velmo-feed's words for an AIS ship type.

#include <QString>

#include <array>

class QSettings;

struct CategoryNames {
    // In the order of kCategoryLetters.
    std::array<QString, 11> names = {QStringLiteral("Passenger"),
                                     QStringLiteral("Pleasure craft"),
                                     QStringLiteral("Search and rescue"),
                                     QStringLiteral("Fishing"),
                                     QStringLiteral("Tanker"),
                                     QStringLiteral("Tug or towing"),
                                     QStringLiteral("Sailing"),
                                     QStringLiteral("Cargo"),
                                     QStringLiteral("High-speed craft"),
                                     QStringLiteral("Pilot"),
                                     QStringLiteral("Other")};
};

// The settings targets/categoryA, targets/categoryB, ... targets/category_; a missing or blank
// one keeps its default.
CategoryNames ReadCategoryNames(const QSettings& settings);

// The index in kCategoryLetters of the category: its letter, a letter's name or one of
// velmo-feed's words, in any case; any other category is the last, "_".
int CategoryIndex(const QString& category, const CategoryNames& names);
