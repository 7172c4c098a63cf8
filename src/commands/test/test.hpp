// test and [: the expression evaluator both commands share.
#pragma once

// Words of one expression, consumed from the front.
struct qx_test_state {
    char **words;  // the words left; a "-l" operand is swapped for its length text
    int count;     // how many are left
    int groups;    // "(" groups open around the word being read
    int depth;     // evaluations under way, one inside the other
    char length_text[24]; // the length text of the latest "-l"
};

// Statuses besides 0 (true) and 1 (false).
enum : int {
    QX_TEST_MISSING = -1,   // an operand is missing, or a group is not closed
    QX_TEST_UNEXPECTED = -2, // a word where "-a", "-o" or ")" was expected; a unary word too long
    QX_TEST_NO_EXPR = -3,   // no words left where an expression must start
    QX_TEST_BAD_UNARY = -4, // "-X" that is no unary operator, or a lone "-"
    QX_TEST_NOT_OP = -5,    // a word that is neither an operator nor followed by one
    QX_TEST_STRAY_CLOSE = -8, // ")" with no open group
    QX_TEST_TOO_DEEP = QX_TEST_MISSING, // nested past QX_TEST_MAX_DEPTH: taken as a group not closed
};

// Deepest nesting of groups, "!" and "-a"/"-o" evaluated: far beyond any script, well
// within the stack.
constexpr int QX_TEST_MAX_DEPTH = 4096;

void qx_test_init(qx_test_state *st, int count, char **words);
// Evaluates one expression from the current word with what follows it.
int qx_test_eval(qx_test_state *st);
// Continues after a primary whose status is `status`: "-a", "-o", ")" or the end.
int qx_test_eval_rest(qx_test_state *st, int status);

// Status of a whole expression of `count` words: POSIX's rules by word count for up to four
// words where the evaluator finds none, and the evaluator.
int qx_test_expression(int count, char **words);

// POSIX mode's status of a whole expression, as GNU's test under POSIXLY_CORRECT: 0, 1, or 2
// for a syntax error (reported).
int qx_test_posix(int count, char **words);

// Usage text, or the status of the whole expression: what test does with its words.
int qx_test_run(int argc, char **argv);
