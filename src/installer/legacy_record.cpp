// The legacy installed-game record, version.dat: one line per bundle, "name version", read with
// the parser library's line-level operations. Blank lines, comment lines and lines that do not
// begin with a bundle name are skipped; the file carries no game version and no installing flag.
#include "brisk/parser/lexer.h"
#include "brisk/text/slice.h"
#include "installer/installer_state.h"

namespace installer {

GameInfo InstallerState::Parse(std::u16string_view content) {
    GameInfo record(u"");
    brisk::parser::Lexer lexer = brisk::parser::Lexer::script(brisk::text::Slice::create(content));
    std::u16string name;
    while (!lexer.eos()) {
        if (!lexer.start()) {
            lexer.end();
            continue;
        }
        if (lexer.comment() || !lexer.name(name)) {
            lexer.skip();
            continue;
        }
        // The reader now stands behind the blanks (or comment, or line continuation) after the
        // name; the rest of the line, unchanged, is the version. A later line for the same name
        // replaces the version and keeps the first position.
        std::u16string version = lexer.line().ToString();
        if (!version.empty()) {
            record.Item(name, std::move(version));
        }
    }
    return record;
}

}  // namespace installer
