// Column printer: messages of the error codes.
#include "colprint/colprint.hpp"

namespace {

// Looked up by position: entry n is the message of the code with value n, so COLP_ENOROW (14)
// gives "No row is open" and a new code needs its text at the matching index.
constexpr const char *error_texts[] = {
    "Success",
    "Invalid argument",
    "Out of memory",
    "Parse error",
    "Invalid style",
    "Invalid column type",
    "Invalid letter casing",
    "Invalid justification",
    "Cell type mismatch with column type",
    "No header",
    "Header is ended",
    "No column is open",
    "Column is still open",
    "No more columns specified",
    "No row is open",
    "Row is still open",
    "No such column ID",
    "Could not compare values in the specified column",
    "Invalid sort order",
};

} // namespace

const char *colp_strerror(int32_t code)
{
    // The bound follows the table's size: -1 and 19 both get the fallback text.
    if (code < 0 || code >= int32_t(sizeof error_texts / sizeof *error_texts))
        return "<unknown error>";
    return error_texts[code];
}
