// Byte streams decoded into column printer calls and printed in every style: every call
// returns one of its codes, the row count follows the rows ended and removed, and printing
// stays inside what was built (the sanitizers watch the rest).
#include "colprint/colprint.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {

// Calls abort instead of using assert, so the checks stay active when NDEBUG is defined and the
// fuzzer sees a failure as a crash.
void check(bool ok)
{
    if (!ok)
        abort();
}

// Turns the input into operands. Once the bytes run out, byte() returns 0 and at stays put, so a
// call cut short by the end of input still gets its operands.
struct Reader {
    const unsigned char *data;
    size_t size;
    size_t at = 0;
    unsigned byte() { return at < size ? data[at++] : 0; }
    uint64_t word()
    {
        // The first byte ends up the most significant: if only 01 02 remain, the result is
        // 0x0102000000000000.
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = v << 8 | byte();
        return v;
    }
    // Titles are kept by address, so the texts live until the handle goes.
    const char *text(std::deque<std::string> &pool)
    {
        // The length is 0 to 19, cut short where the input ends. Setting the low bit turns a zero
        // byte into 1, and also B into C.
        size_t len = byte() % 20;
        std::string s;
        for (size_t i = 0; i < len && at < size; ++i)
            s += static_cast<char>(byte() | 1); // no NUL inside
        // A deque's push_back leaves existing elements in place, so pointers handed out earlier
        // stay valid; a vector could move short strings together with their characters.
        pool.push_back(s);
        return pool.back().c_str();
    }
};

// Refusals are accepted as well as success, since the input may make calls in any order. What must
// hold is that the result lies in the range of known codes and has a message.
void code(int32_t r)
{
    check(r >= COLP_SUCCESS && r <= COLP_ESORTORDER);
    check(colp_strerror(r) != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    Reader in{data, size};
    std::deque<std::string> pool;
    colp *c = colp_new();
    check(c != nullptr);
    // Model of the printer's row count, changed only when ending a row or removing rows succeeds.
    uint64_t rows = 0;
    char *out_text = nullptr;
    size_t out_len = 0;
    FILE *out = open_memstream(&out_text, &out_len);
    check(out != nullptr);
    // Stops at the end of the input or after 400 calls, which bounds the time one input can take.
    for (int steps = 0; in.at < in.size && steps < 400; ++steps) {
        unsigned op = in.byte() % 27;
        int32_t r = COLP_SUCCESS;
        switch (op) {
        case 0: r = colp_begincolumn(c, in.byte() % 6); break;
        case 1: r = colp_setcolumn_title(c, in.text(pool)); break;
        case 2: r = colp_setcolumn_titlejust(c, in.byte() % 7); break;
        case 3: r = colp_setcolumn_celljust(c, in.byte() % 7); break;
        // The byte is taken as signed, so 0xff asks for a width of -1.
        case 4: r = colp_setcolumn_minwidth(c, static_cast<int8_t>(in.byte())); break;
        case 5: r = colp_setcolumn_summarize(c, in.byte() % 3); break;
        case 6: r = colp_setcolumn_hexcase(c, in.byte() % 4); break;
        case 7: r = colp_setcolumn_leadingzero(c, in.byte() % 3); break;
        case 8: r = colp_setcolumn_suffix(c, in.text(pool)); break;
        case 9: r = colp_setcolumn_sortmode(c, in.byte() % 4); break;
        case 10: r = colp_setcolumn_justchar(c, static_cast<char>(in.byte())); break;
        case 11: r = colp_endcolumn(c); break;
        case 12: r = colp_endheader(c); break;
        case 13: r = colp_beginrow(c); break;
        case 14:
            r = colp_endrow(c);
            // The comparison adds 1 on success and 0 on a refusal.
            rows += r == COLP_SUCCESS;
            break;
        case 15: r = colp_addcell_string(c, in.text(pool)); break;
        case 16: r = colp_addcell_int(c, static_cast<int64_t>(in.word())); break;
        case 17: r = colp_addcell_uint(c, in.word()); break;
        case 18: r = colp_addcell_hex(c, in.word()); break;
        case 19:
            r = colp_removerows(c);
            if (r == COLP_SUCCESS)
                rows = 0;
            break;
        case 20: r = colp_setstyle(c, in.byte() % 5); break;
        case 21: r = colp_print(c, in.byte() % 32, out); break;
        case 22: {
            int32_t id = 0;
            r = colp_getcolumnid(c, in.byte() % 8, &id);
            break;
        }
        case 23: r = colp_setsumreplace(c, in.byte() % 5, static_cast<char>(in.byte())); break;
        case 24: r = colp_setcolumn_titlefunc(c, title_ident, in.text(pool)); break;
        case 25: r = colp_setstylestr(c, in.text(pool)); break;
        default: {
            int32_t id = 0;
            r = colp_begincolumn_columnid(c, in.byte() % 6, &id);
            break;
        }
        }
        code(r);
        // Checked after every call, so a refused call or a print that changed the row count would
        // be caught at once.
        check(colp_getrowcount(c) == rows);
    }
    // Prints whatever the calls left behind, finished or not, in each style the printer accepts in
    // that state.
    for (uint32_t style = COLP_SIMPLE; style <= COLP_FANCYW; ++style)
        if (colp_setstyle(c, style) == COLP_SUCCESS)
            code(colp_print_all(c, out));
    // The stream must be closed before its buffer is freed, as open_memstream updates out_text
    // until then. The buffer belongs to the caller.
    fclose(out);
    free(out_text);
    code(colp_clean(c));
    // The handle goes before the function returns, while pool still holds the texts it may point
    // to.
    colp_delete(c);
    return 0;
}
