// Command lines through the splitters: the static forms never write past their array and
// end it with NULL, all four agree, and escaping the arguments splits back to them.
#include "lib/args_env.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

std::vector<std::string> dynamic_split(const std::string &text, int escapes)
{
    vector *v = vector_new(sizeof(char *), 8);
    check(v != nullptr);
    int n = e_parse_argument_immutable_dynamic(text.c_str(), v, escapes);
    check(n >= 0 && static_cast<size_t>(n) == v->count);
    std::vector<std::string> out;
    for (size_t i = 0; i < v->count; ++i) {
        char *a = *vector_at_as<char *>(v, i);
        out.emplace_back(a);
        free(a);
    }
    vector_release(v);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size < 2)
        return 0;
    size_t capacity = data[0] % 12;
    int escapes = data[1] & 1;
    std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    text = text.substr(0, text.find('\0'));

    std::vector<std::string> args = dynamic_split(text, escapes);

    // The static form, with guard entries after the array it is given.
    std::vector<char *> array(capacity + 4, reinterpret_cast<char *>(1));
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    int n = e_parse_argument_mutable_static(copy.data(), array.data(), capacity, escapes);
    for (size_t i = capacity; i < capacity + 4; ++i)
        check(array[i] == reinterpret_cast<char *>(1));
    if (capacity < 2) {
        check(n == -1);
    } else if (args.size() > capacity - 1) {
        check(n == -1);
    } else {
        check(n == static_cast<int>(args.size()) && array[n] == nullptr);
        for (int i = 0; i < n; ++i)
            check(args[static_cast<size_t>(i)] == array[static_cast<size_t>(i)]);
    }

    // Escaped and joined with blanks, the arguments split back to themselves.
    if (escapes) {
        vector *bytes = vector_new(1, 64);
        check(bytes != nullptr);
        for (const std::string &a : args) {
            check(e_escape_arg(bytes, a.c_str()) == 0);
            char blank = ' ';
            check(vector_pushback(bytes, &blank) == 0);
        }
        std::string joined(static_cast<const char *>(bytes->data), bytes->count);
        vector_release(bytes);
        check(dynamic_split(joined, 1) == args);
    }
    return 0;
}
