/*
 * Holds the fixed tables that give command names their meaning and the functions that search them.
 * Names are stored without the backslash and compared exactly, so case matters. Symbols and
 * delimiters yield a GlyphSpec, accents a combining mark, and environments an enum value; a name
 * that is not found gives nullopt or false, which lets the command parser try its next table. The
 * environment and face tables are also indexed by enum value, so their order is part of the
 * contract.
 */
#include "math/syntax/symbols.hpp"

#include <array>
#include <cstddef>

namespace math::syntax::symbols {
namespace {

using ast::Atom;
using ast::Face;

// One named glyph: the code point to draw, the atom class it belongs to and the face it is set in.
// find copies all but the name into its result.
struct SymbolRow {
  std::string_view name;
  char32_t ch;
  Atom cls;
  Face face;
};

// Short aliases that keep the table rows below readable.
constexpr Atom Ord = Atom::Ord, Op = Atom::Op, Bin = Atom::Bin, Rel = Atom::Rel, Open = Atom::Open,
               Close = Atom::Close, Punct = Atom::Punct;
constexpr Face Roman = Face::Roman, Italic = Face::Italic, Sym = Face::Symbol;

// One character may appear under several names with different classes: 0x2223 is a relation as
// `mid` but ordinary as `vert`, and 0x22A5 is a relation as `perp` but ordinary as `bot`.
// Lowercase Greek is italic and capitals are upright, with the `var` capitals giving italic forms.
// The search stops at the first match, so a repeated name would leave its later row unreachable.
constexpr SymbolRow kSymbols[] = {
    {"alpha", 0x03B1, Ord, Italic}, {"beta", 0x03B2, Ord, Italic}, {"gamma", 0x03B3, Ord, Italic},
    {"delta", 0x03B4, Ord, Italic}, {"epsilon", 0x03B5, Ord, Italic}, {"zeta", 0x03B6, Ord, Italic},
    {"eta", 0x03B7, Ord, Italic}, {"theta", 0x03B8, Ord, Italic}, {"iota", 0x03B9, Ord, Italic},
    {"kappa", 0x03BA, Ord, Italic}, {"lambda", 0x03BB, Ord, Italic}, {"mu", 0x03BC, Ord, Italic},
    {"nu", 0x03BD, Ord, Italic}, {"xi", 0x03BE, Ord, Italic}, {"omicron", 0x03BF, Ord, Italic},
    {"pi", 0x03C0, Ord, Italic}, {"rho", 0x03C1, Ord, Italic}, {"sigma", 0x03C3, Ord, Italic},
    {"tau", 0x03C4, Ord, Italic}, {"upsilon", 0x03C5, Ord, Italic}, {"phi", 0x03C6, Ord, Italic},
    {"chi", 0x03C7, Ord, Italic}, {"psi", 0x03C8, Ord, Italic}, {"omega", 0x03C9, Ord, Italic},
    {"varepsilon", 0x03B5, Ord, Italic}, {"vartheta", 0x03D1, Ord, Italic}, {"varphi", 0x03D5, Ord, Italic},
    {"varrho", 0x03F1, Ord, Italic}, {"varsigma", 0x03C2, Ord, Italic}, {"varpi", 0x03D6, Ord, Italic},
    {"varkappa", 0x03F0, Ord, Italic},
    {"Gamma", 0x0393, Ord, Roman}, {"Delta", 0x0394, Ord, Roman}, {"Theta", 0x0398, Ord, Roman},
    {"Lambda", 0x039B, Ord, Roman}, {"Xi", 0x039E, Ord, Roman}, {"Pi", 0x03A0, Ord, Roman},
    {"Sigma", 0x03A3, Ord, Roman}, {"Upsilon", 0x03A5, Ord, Roman}, {"Phi", 0x03A6, Ord, Roman},
    {"Psi", 0x03A8, Ord, Roman}, {"Omega", 0x03A9, Ord, Roman},
    {"varGamma", 0x0393, Ord, Italic}, {"varDelta", 0x0394, Ord, Italic}, {"varTheta", 0x0398, Ord, Italic},
    {"varLambda", 0x039B, Ord, Italic}, {"varXi", 0x039E, Ord, Italic}, {"varPi", 0x03A0, Ord, Italic},
    {"varSigma", 0x03A3, Ord, Italic}, {"varUpsilon", 0x03A5, Ord, Italic}, {"varPhi", 0x03A6, Ord, Italic},
    {"varPsi", 0x03A8, Ord, Italic}, {"varOmega", 0x03A9, Ord, Italic},
    {"leq", 0x2264, Rel, Sym}, {"le", 0x2264, Rel, Sym}, {"geq", 0x2265, Rel, Sym}, {"ge", 0x2265, Rel, Sym},
    {"neq", 0x2260, Rel, Sym}, {"ne", 0x2260, Rel, Sym}, {"approx", 0x2248, Rel, Sym},
    {"equiv", 0x2261, Rel, Sym}, {"sim", 0x223C, Rel, Sym}, {"simeq", 0x2243, Rel, Sym},
    {"cong", 0x2245, Rel, Sym}, {"propto", 0x221D, Rel, Sym}, {"ll", 0x226A, Rel, Sym}, {"gg", 0x226B, Rel, Sym},
    {"subset", 0x2282, Rel, Sym}, {"subseteq", 0x2286, Rel, Sym}, {"supset", 0x2283, Rel, Sym},
    {"supseteq", 0x2287, Rel, Sym}, {"in", 0x2208, Rel, Sym}, {"notin", 0x2209, Rel, Sym},
    {"ni", 0x220B, Rel, Sym}, {"vdash", 0x22A2, Rel, Sym}, {"models", 0x22A8, Rel, Sym},
    {"perp", 0x22A5, Rel, Sym}, {"parallel", 0x2225, Rel, Sym},
    {"angle", 0x2220, Ord, Sym}, {"therefore", 0x2234, Ord, Sym},
    {"to", 0x2192, Rel, Sym}, {"rightarrow", 0x2192, Rel, Sym}, {"leftarrow", 0x2190, Rel, Sym},
    {"leftrightarrow", 0x2194, Rel, Sym}, {"Rightarrow", 0x21D2, Rel, Sym}, {"Leftarrow", 0x21D0, Rel, Sym},
    {"Leftrightarrow", 0x21D4, Rel, Sym}, {"iff", 0x21D4, Rel, Sym}, {"mapsto", 0x21A6, Rel, Sym},
    {"uparrow", 0x2191, Rel, Sym}, {"downarrow", 0x2193, Rel, Sym}, {"Uparrow", 0x21D1, Rel, Sym},
    {"Downarrow", 0x21D3, Rel, Sym}, {"updownarrow", 0x2195, Rel, Sym}, {"nearrow", 0x2197, Rel, Sym},
    {"searrow", 0x2198, Rel, Sym}, {"swarrow", 0x2199, Rel, Sym}, {"nwarrow", 0x2196, Rel, Sym},
    {"rightleftharpoons", 0x21CC, Rel, Sym},
    {"sum", 0x2211, Op, Roman}, {"prod", 0x220F, Op, Roman}, {"coprod", 0x2210, Op, Roman},
    {"int", 0x222B, Op, Sym}, {"oint", 0x222E, Op, Sym}, {"iint", 0x222C, Op, Sym}, {"iiint", 0x222D, Op, Sym},
    {"bigcup", 0x22C3, Op, Roman}, {"bigcap", 0x22C2, Op, Roman}, {"bigoplus", 0x2A01, Op, Roman},
    {"bigotimes", 0x2A02, Op, Roman}, {"bigvee", 0x22C1, Op, Roman}, {"bigwedge", 0x22C0, Op, Roman},
    {"cdots", 0x22EF, Punct, Sym}, {"ldots", 0x2026, Punct, Sym}, {"dots", 0x2026, Punct, Sym},
    {"vdots", 0x22EE, Punct, Sym}, {"ddots", 0x22F1, Punct, Sym},
    {"infty", 0x221E, Ord, Sym},
    {"partial", 0x2202, Ord, Italic},
    {"nabla", 0x2207, Ord, Roman},
    {"forall", 0x2200, Ord, Sym}, {"exists", 0x2203, Ord, Sym}, {"nexists", 0x2204, Ord, Sym},
    {"hbar", 0x210F, Ord, Italic}, {"ell", 0x2113, Ord, Italic},
    {"cdot", 0x22C5, Bin, Sym}, {"times", 0x00D7, Bin, Sym}, {"div", 0x00F7, Bin, Sym}, {"pm", 0x00B1, Bin, Sym},
    {"mp", 0x2213, Bin, Sym}, {"cap", 0x2229, Bin, Sym}, {"cup", 0x222A, Bin, Sym}, {"wedge", 0x2227, Bin, Sym},
    {"vee", 0x2228, Bin, Sym},
    {"neg", 0x00AC, Ord, Sym}, {"lnot", 0x00AC, Ord, Sym},
    {"emptyset", 0x2205, Ord, Roman},
    {"varnothing", 0x2300, Ord, Sym},
    {"setminus", 0x2216, Bin, Sym},
    {"mid", 0x2223, Rel, Sym}, {"nmid", 0x2224, Rel, Sym}, {"nleq", 0x2270, Rel, Sym}, {"ngeq", 0x2271, Rel, Sym},
    {"nsubseteq", 0x2288, Rel, Sym}, {"nparallel", 0x2226, Rel, Sym}, {"ncong", 0x2247, Rel, Sym},
    {"nsim", 0x2241, Rel, Sym},
    {"vert", 0x2223, Ord, Sym}, {"Vert", 0x2016, Ord, Sym}, {"prime", 0x2032, Ord, Sym},
    {"circ", 0x2218, Bin, Sym}, {"star", 0x22C6, Bin, Sym}, {"ast", 0x2217, Bin, Sym}, {"oplus", 0x2295, Bin, Sym},
    {"otimes", 0x2297, Bin, Sym}, {"odot", 0x2299, Bin, Sym}, {"ominus", 0x2296, Bin, Sym},
    {"top", 0x22A4, Ord, Sym}, {"bot", 0x22A5, Ord, Sym},
    {"bullet", 0x2219, Bin, Sym},
    {"Re", 0x211C, Ord, Roman}, {"Im", 0x2111, Ord, Roman}, {"aleph", 0x2135, Ord, Roman},
};
// Adding or removing a row means changing this number too; an accidental loss of a row stops the
// build.
static_assert(std::size(kSymbols) == 163);

// Kept apart from kSymbols because atom accepts these names only inside a `\left` body. The class
// tells the sides apart where the character does not: `lvert` and `rvert` are both 0x2223, one
// Open and one Close. read_delim uses only the character.
constexpr SymbolRow kDelims[] = {
    {"lbrace", U'{', Open, Sym},    {"rbrace", U'}', Close, Sym},   {"lvert", 0x2223, Open, Sym},
    {"rvert", 0x2223, Close, Sym},  {"lVert", 0x2016, Open, Sym},   {"rVert", 0x2016, Close, Sym},
    {"langle", 0x27E8, Open, Sym},  {"rangle", 0x27E9, Close, Sym}, {"lfloor", 0x230A, Open, Sym},
    {"rfloor", 0x230B, Close, Sym}, {"lceil", 0x2308, Open, Sym},   {"rceil", 0x2309, Close, Sym},
};
static_assert(std::size(kDelims) == 12);

struct AccentRow {
  std::string_view name;
  char32_t mark;
};
// The marks are Unicode combining characters, stored alone; the accented body is kept separately
// in the Accent node.
constexpr AccentRow kAccents[] = {
    {"hat", 0x0302}, {"bar", 0x0304}, {"vec", 0x20D7}, {"dot", 0x0307}, {"ddot", 0x0308}, {"tilde", 0x0303},
};

// The first kLimitNames entries take limits in display style.
constexpr std::string_view kOperatorNames[] = {
    "lim", "max", "min", "sup", "inf", "limsup", "liminf", "det", "gcd", "Pr",
    "sin", "cos", "tan", "cot", "sec", "csc", "arcsin", "arccos", "arctan", "sinh", "cosh",
    "tanh", "coth", "log", "ln", "lg", "exp", "arg", "deg", "dim", "ker", "hom",
};
// Counts the names from `lim` to `Pr`. A new operator with limits must go before `sin`, with this
// number raised to 11 and the total below to 33; a name appended at the end takes no limits.
constexpr std::size_t kLimitNames = 10;
static_assert(std::size(kOperatorNames) == 32);

// The position of a name is the numeric value of its EnvKind: lookup_env casts the index to the
// enum and env_name casts back. `cases` is at index 4, so the enumerator with value 4 must be
// Cases. Reordering either side alone would swap environments without a compile error.
constexpr std::string_view kEnvNames[] = {"matrix", "pmatrix", "bmatrix", "vmatrix", "cases", "aligned"};

// Indexed by the value of Face, so a new face needs its name at the matching place.
constexpr std::string_view kFaceNames[] = {"roman", "italic", "bold", "bold_italic", "mono",
                                           "blackboard", "calligraphic", "script", "symbol"};

// Taking the array by reference lets N be deduced, so one linear search serves both tables despite
// their different lengths.
template <std::size_t N>
std::optional<GlyphSpec> find(const SymbolRow (&rows)[N], std::string_view name) {
  for (const auto& row : rows)
    if (row.name == name) return GlyphSpec{row.ch, row.cls, row.face};
  return std::nullopt;
}

}  // namespace

std::optional<GlyphSpec> lookup_symbol(std::string_view name) { return find(kSymbols, name); }

std::optional<GlyphSpec> lookup_delim(std::string_view name) { return find(kDelims, name); }

// Returns the bare mark, since an accent has no class or face of its own here.
std::optional<char32_t> lookup_accent(std::string_view name) {
  for (const auto& row : kAccents)
    if (row.name == name) return row.mark;
  return std::nullopt;
}

// Searches all the names, including those that take limits; takes_limits makes the finer
// distinction.
bool is_operator_name(std::string_view name) {
  for (auto op : kOperatorNames)
    if (op == name) return true;
  return false;
}

bool takes_limits(std::string_view name) {
  // Only the leading part of the table is searched, so `max` gives true, while `sin`, at index 10,
  // and names missing from the table give false.
  for (std::size_t i = 0; i < kLimitNames; ++i)
    if (kOperatorNames[i] == name) return true;
  return false;
}

std::optional<ast::EnvKind> lookup_env(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kEnvNames); ++i)
    if (kEnvNames[i] == name) return static_cast<ast::EnvKind>(i);
  // The match is on the whole name, so `pmatrix*` is not found and environment reports it as an
  // unknown command.
  return std::nullopt;
}

// The inverse of lookup_env. There is no range check, so a kind without an entry in kEnvNames
// would read past the array.
std::string_view env_name(ast::EnvKind kind) { return kEnvNames[static_cast<std::size_t>(kind)]; }

// Gives the fences that belong to an environment kind. Cases has a brace on the left and nothing
// on the right. Matrix and Aligned are listed without a default label, so a compiler that warns
// about unhandled enumerators can point here when a kind is added.
EnvDelims env_delims(ast::EnvKind kind) {
  switch (kind) {
    case ast::EnvKind::Pmatrix: return {U'(', U')'};
    case ast::EnvKind::Bmatrix: return {U'[', U']'};
    case ast::EnvKind::Vmatrix: return {char32_t{0x2223}, char32_t{0x2223}};
    case ast::EnvKind::Cases: return {U'{', std::nullopt};
    case ast::EnvKind::Matrix:
    case ast::EnvKind::Aligned: break;
  }
  return {};
}

// Like env_name, this indexes without a check and relies on the table covering every Face value.
std::string_view face_name(ast::Face face) { return kFaceNames[static_cast<std::size_t>(face)]; }

}  // namespace math::syntax::symbols
