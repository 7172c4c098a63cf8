// Checks that the option letters a usage text names and the letters a command accepts agree.
#pragma once

#include <cctype>
#include <functional>
#include <set>
#include <string>

namespace qxt {

// Letters of the short options a usage text names: a '-' at the start of a word (after
// blank, '[', '|', ',' or '(') followed by one letter or digit that ends the word.
// "--long" spellings are not counted.
inline std::set<char> usage_letters(const std::string &usage)
{
    std::set<char> letters;
    for (size_t i = 0; i + 1 < usage.size(); ++i) {
        if (usage[i] != '-')
            continue;
        char before = i ? usage[i - 1] : ' ';
        char letter = usage[i + 1];
        char after = i + 2 < usage.size() ? usage[i + 2] : '\n';
        bool word_start = before == ' ' || before == '[' || before == '|' || before == ',' || before == '(' ||
                          before == '\n';
        if (word_start && isalnum(static_cast<unsigned char>(letter)) &&
            !isalnum(static_cast<unsigned char>(after)) && after != '-')
            letters.insert(letter);
    }
    return letters;
}

// The letters among 0-9, A-Z and a-z that a command accepts: `rejected(letter)` runs the
// command with that option and tells whether it was turned down as unknown.
inline std::set<char> accepted_letters(const std::function<bool(char)> &rejected)
{
    std::set<char> letters;
    for (int c = 0; c < 128; ++c)
        if (isalnum(c) && !rejected(static_cast<char>(c)))
            letters.insert(static_cast<char>(c));
    return letters;
}

inline std::string letters_text(const std::set<char> &letters)
{
    return std::string(letters.begin(), letters.end());
}

} // namespace qxt
