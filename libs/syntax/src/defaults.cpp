/*
 * Holds a fixed table of grammars and hands it out as a read-only view. The rows are compile-time
 * constants whose texts are string literals, so nothing is loaded, allocated or initialised at run
 * time, and any thread may read them. The extension lists are kept as single strings and are not
 * split here, which leaves that work to whoever reads an entry. Nothing checks the rows against
 * each other, so an extension can belong to several of them.
 */
#include "defaults.hpp"

#include <array>

namespace syntax::defaults {

namespace {

// Gives the last column a readable name where it is set, so that the few hidden rows stand out
// among those that say `false`.
constexpr bool kHidden = true;

// The extension column separates its items with single spaces and writes them without a leading
// dot, unless the dot is part of a file name, as in `.bashrc`. Whole file names such as `Makefile`
// and endings with an inner dot such as `html.erb` are mixed in. Case matters: `C` is listed under
// C++ and `c` under C. Items may repeat across rows: `h` stands under C++, C, Objective-C++ and
// Objective-C, in that order, so a search that stops at the first hit depends on the order of the
// rows.
constexpr std::array kEntries = std::to_array<Entry>({
    {"Plain Text", "txt", "text.plain", false},
    {"ASP", "asa", "source.asp", false},
    {"HTML (ASP)", "asp", "text.html.asp", false},
    {"ActionScript", "as", "source.actionscript.2", false},
    {"AppleScript", "applescript script", "source.applescript", false},
    {"Batch File", "bat cmd", "source.dosbatch", false},
    {"NAnt Build File", "build", "source.nant-build", false},
    {"C#", "cs csx", "source.cs", false},
    {"C++", "cpp cc cp cxx c++ C h hh hpp hxx h++ inl ipp", "source.c++", false},
    {"C", "c h", "source.c", false},
    {"CSS", "css css.erb css.liquid", "source.css", false},
    {"Clojure", "clj cljc cljs edn", "source.clojure", false},
    {"D", "d di", "source.d", false},
    {"Diff", "diff patch", "source.diff", false},
    {"Erlang", "erl hrl Emakefile emakefile escript", "source.erlang", false},
    {"HTML (Erlang)", "yaws", "text.html.erlang.yaws", false},
    {"Go", "go", "source.go", false},
    {"Graphviz (DOT)", "dot DOT gv", "source.dot", false},
    {"Groovy", "groovy gvy gradle Jenkinsfile", "source.groovy", false},
    {"HTML", "html htm shtml xhtml inc tmpl tpl", "text.html.basic", false},
    {"Haskell", "hs", "source.haskell", false},
    {"Literate Haskell", "lhs", "text.tex.latex.haskell", false},
    {"Java Server Page (JSP)", "jsp", "text.html.jsp", false},
    {"Java", "java bsh", "source.java", false},
    {"JavaDoc", "", "text.html.javadoc", false},
    {"Java Properties", "properties", "source.java-props", false},
    {"JSON", "json geojson ipynb webmanifest", "source.json", false},
    {"JavaScript", "js htc", "source.js", false},
    {"JavaScript (Regular Expressions)", "", "source.regexp.js", kHidden},
    {"BibTeX", "bib", "text.bibtex", false},
    {"LaTeX Log", "", "text.log.latex", false},
    {"LaTeX", "tex ltx", "text.tex.latex", false},
    {"LaTeX Memoir", "", "text.tex.latex.memoir", kHidden},
    {"TeX", "sty cls", "text.tex", false},
    {"Scheme", "scm ss", "source.scheme", kHidden},
    {"Lisp", "lisp cl clisp l mud el scm ss lsp fasl", "source.lisp", false},
    {"Lua", "lua", "source.lua", false},
    {"Makefile", "make GNUmakefile makefile Makefile makefile.am Makefile.am makefile.in Makefile.in mak mk",
     "source.makefile", false},
    {"Markdown", "md mdown markdown markdn", "text.html.markdown", false},
    {"MultiMarkdown", "", "text.html.markdown.multimarkdown", false},
    {"MATLAB", "matlab", "source.matlab", false},
    {"OCaml", "ml mli", "source.ocaml", false},
    {"OCamllex", "mll", "source.ocamllex", false},
    {"OCamlyacc", "mly", "source.ocamlyacc", false},
    {"camlp4", "", "source.camlp4.ocaml", false},
    {"Objective-C++", "mm M h", "source.objc++", false},
    {"Objective-C", "m h", "source.objc", false},
    {"PHP", "php php3 php4 php5 php7 phps phpt phtml", "embedding.php", false},
    {"Pascal", "pas p dpr", "source.pascal", false},
    {"Perl", "pl pm pod t PL", "source.perl", false},
    {"Perl (Embedded POD)", "", "text.pod.perl", kHidden},
    {"Python", "py py3 pyw pyi pyx pyx.in pxd pxd.in pxi pxi.in rpy cpy SConstruct Sconstruct sconstruct SConscript gyp gypi Snakefile wscript",
     "source.python", false},
    {"Python (Regular Expressions)", "", "source.regexp.python", kHidden},
    {"R Console", "", "source.r-console", false},
    {"R", "R r s S Rprofile", "source.r", false},
    {"Rd (R Documentation)", "rd", "text.tex.latex.rd", false},
    {"HTML (Rails)", "rails rhtml erb html.erb", "text.html.ruby", false},
    {"JavaScript (Rails)", "js.erb", "source.js.rails", false},
    {"Ruby Haml", "haml sass", "text.haml", false},
    {"Ruby on Rails", "rxml builder", "source.ruby.rails", false},
    {"SQL (Rails)", "erbsql sql.erb", "source.sql.ruby", false},
    {"Regular Expression", "re", "source.regexp", false},
    {"reStructuredText", "rst rest", "text.restructuredtext", false},
    {"Ruby", "rb Appfile Appraisals Berksfile Brewfile capfile cgi Cheffile config.ru Deliverfile Fastfile fcgi Gemfile gemspec Guardfile irbrc jbuilder podspec prawn rabl rake Rakefile Rantfile rbx rjs ruby.rail Scanfile simplecov Snapfile thor Thorfile Vagrantfile",
     "source.ruby", false},
    {"Ruby (Regular Expressions)", "", "source.regexp.ruby", kHidden},
    {"Rust", "rs", "source.rust", false},
    {"SQL", "sql ddl dml", "source.sql", false},
    {"Scala", "scala sbt", "source.scala", false},
    {"Bourne Again Shell (bash)", "sh bash zsh .bash_aliases .bash_functions .bash_login .bash_logout .bash_profile .bashrc .profile",
     "source.shell.bash", false},
    {"Shell (Commands)", "", "source.shell.commands", kHidden},
    {"HTML (Tcl)", "adp", "text.html.tcl", false},
    {"Tcl", "tcl", "source.tcl", false},
    {"Textile", "textile", "text.html.textile", false},
    {"XML", "xml xsd xslt tld dtml rss opml svg", "text.xml", false},
    {"YAML", "yaml yml", "source.yaml", false},
});

// The array takes its length from the rows, so a row lost or doubled by accident would otherwise
// go unnoticed. Whoever adds or removes a row on purpose has to change this number too.
static_assert(kEntries.size() == 75);

}  // namespace

// The span refers to static storage, so it and the string views inside the entries stay valid for
// the whole run of the program. Callers own nothing and may keep them.
std::span<const Entry> entries() { return kEntries; }

}  // namespace syntax::defaults
