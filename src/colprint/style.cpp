// Column printer: styles and summary fillers.
#include "colprint/colprint.hpp"

#include <cctype>
#include <cstring>

namespace {

// The null entry ends the list for colp_setstylestr and for callers of colp_getstylelist. Raw
// comes first here though its value is 1, so style_numbers must change in step.
constexpr const char *style_names[] = {"raw", "simple", "fancy", "fancyw", nullptr};
// Style numbers of the names above, position by position.
constexpr uint32_t style_numbers[] = {COLP_RAW, COLP_SIMPLE, COLP_FANCY, COLP_FANCYW};

} // namespace

int32_t colp_setstyle(colp *c, uint32_t style)
{
    if (!c)
        return COLP_EINVAL;
    if (style > COLP_FANCYW)
        return COLP_ESTYLE;
    // Column widths do not depend on the style, so dirty stays as it is.
    c->style = style;
    if (style == COLP_FANCY) {
        c->fancy = 1;
        c->separator = "|";
        c->cross = "+";
    } else if (style == COLP_FANCYW) {
        c->fancy = 1;
        c->separator = " | ";
        c->cross = "-+-";
    } else {
        // The old separator and cross may stay: printing uses them only while fancy is set.
        c->fancy = 0;
    }
    return COLP_SUCCESS;
}

int32_t colp_setstylestr(colp *c, const char *name)
{
    if (!c || !name)
        return COLP_EINVAL;
    // The match is exact, case included; "Fancy" gives COLP_EPARSE and keeps the current style.
    for (int i = 0; style_names[i]; i++)
        if (strcmp(name, style_names[i]) == 0)
            return colp_setstyle(c, style_numbers[i]);
    return COLP_EPARSE;
}

const char *const *colp_getstylelist()
{
    return style_names;
}

int colp_isfancy(const colp *c)
{
    return c ? c->fancy : 0;
}

int32_t colp_setsumreplace(colp *c, uint32_t style, char ch)
{
    // Without the cast, a negative char would be undefined behaviour in isprint.
    if (!c || !isprint(static_cast<unsigned char>(ch)))
        return COLP_EINVAL;
    switch (style) {
    case COLP_SIMPLE:
        c->sumreplace_simple[0] = ch;
        break;
    case COLP_RAW:
        c->sumreplace_raw[0] = ch;
        break;
    // Both fancy styles share one filler.
    case COLP_FANCY:
    case COLP_FANCYW:
        c->sumreplace_fancy[0] = ch;
        break;
    default:
        return COLP_ESTYLE;
    }
    return COLP_SUCCESS;
}
