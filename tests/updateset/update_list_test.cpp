/*
 * Tests the update list, from comparing lines without regard to case, through the rows put into
 * it, to the text file it is saved as. A line goes in by Add, AddUnique or SetLines and is passed
 * on through OnAdded, and SaveListFile then writes the lines out. The saving tests look at the
 * folder as well as the file, so a leftover temporary file or a damaged old list would be noticed.
 */
#include "updateset/update_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/files.h"
#include "tests/updateset/app_fixture.h"

namespace {

using apptest::Entries;
using apptest::ReadText;
using apptest::Scratch;

TEST(FoldCase, LettersOfWindows1252Only) {
    // Rows are Windows-1252 bytes.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"SETUP.EXE;1.0.3.12;;", "setup.exe;1.0.3.12;;"},
        {"A\xC7\xC3O.DLL", "a\xE7\xE3o.dll"},      // AÇÃO.DLL -> ação.dll
        {"\xC0\xDE\xC5", "\xE0\xFE\xE5"},          // À Þ Å
        {"\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF"},  // Š Œ Ž Ÿ -> š œ ž ÿ
        {"\xD7", "\xD7"},                          // × is no letter
        {"\xDF\xB5\xAA", "\xDF\xB5\xAA"},          // ß µ ª have no capital
        {"\x9A\xE7\xFF", "\x9A\xE7\xFF"},          // small letters stay
        {"\xC3\x87", "\xE3\x87"},                  // UTF-8 is no longer read as such
        {"[]^_`{}", "[]^_`{}"},
    };
    // The accented capitals from C0 to DE move up by 20 hex, so C7 becomes E7, except D7. The
    // capitals 8A, 8C and 8E move by 10 hex, and 9F goes to FF. Folding works byte by byte, which
    // is why the pair C3 87 changes only in its first byte.
    for (const auto& c : cases) EXPECT_EQ(quimbar::FoldCase(c.in), c.out) << c.in;
}

TEST(UpdateList, LookUpIsWholeLineWithoutRegardToCase) {
    quimbar::UpdateList list;
    std::vector<std::string> mirrored;
    int cleared = 0;
    // Both callbacks are set before the first Add, since mirrored can equal Lines() only if it
    // hears of every line from the start.
    list.OnCleared = [&] {
        ++cleared;
        mirrored.clear();
    };
    list.OnAdded = [&](const std::string& line) { mirrored.push_back(line); };

    list.Add(std::string(quimbar::kUpdateListHeader));
    EXPECT_TRUE(list.AddUnique("setup.exe;1.0.3.12;;"));
    EXPECT_FALSE(list.AddUnique("SETUP.EXE;1.0.3.12;;"));
    EXPECT_FALSE(
        list.AddUnique("ARQUIVO;EXTENSAO;VERSAO;SUBPASTA;ARQCOMPACTADO"));  // the header counts
    EXPECT_TRUE(list.AddUnique("setup.exe;1.0.3.12;"));  // whole lines, not prefixes
    EXPECT_TRUE(list.AddUnique("setup.exe"));
    EXPECT_TRUE(list.AddUnique("a\xE7\xE3o.dll;;;"));
    EXPECT_FALSE(list.AddUnique("A\xC7\xC3O.dll;;;"));
    list.Add("setup.exe");  // Add does not look up
    // The header, two setup.exe rows that differ by one semicolon, the bare setup.exe twice and
    // the accented name make six; the three refused lines left nothing behind.
    EXPECT_EQ(list.Lines().size(), 6u);
    EXPECT_EQ(mirrored, list.Lines());

    list.Clear();
    EXPECT_TRUE(list.Lines().empty());
    // Clear has to empty the look-up together with the lines, or a later AddUnique would refuse a
    // line that is no longer there.
    EXPECT_FALSE(list.Contains("setup.exe"));
    EXPECT_EQ(cleared, 1);

    // SetLines takes the lines as they are: two that differ only in case both stay, and both reach
    // OnAdded. The look-up follows the new lines.
    list.SetLines({"edited", "EDITED"});
    EXPECT_EQ(mirrored, (std::vector<std::string>{"edited", "EDITED"}));
    EXPECT_TRUE(list.Contains("Edited"));
    EXPECT_FALSE(list.Contains("setup.exe"));
}

// A copied file's row has four fields and an archive's row five, ending in T. A missing version
// leaves its field empty but keeps the semicolon, so the fields after it do not shift. The
// extension keeps the case it was given.
TEST(UpdateList, RowForms) {
    EXPECT_EQ(quimbar::CopiedRow("setup.exe", "1.0.3.12"), "setup.exe;1.0.3.12;;");
    EXPECT_EQ(quimbar::CopiedRow("readme", ""), "readme;;;");
    EXPECT_EQ(quimbar::PerFileArchiveRow("setup.bkp", ".EXE", "1.0.3.12"),
              "setup.bkp;.EXE;1.0.3.12;;T");
    EXPECT_EQ(quimbar::PerFileArchiveRow("notes.bkp", ".txt", ""), "notes.bkp;.txt;;;T");
    EXPECT_EQ(quimbar::JoinedArchiveRow("arqlist_atucarvelo.bkp"), "arqlist_atucarvelo.bkp;;;;T");
}

// Add is used and not AddUnique, so repeated lines would reach the list unchanged.
quimbar::UpdateList ListOf(const std::vector<std::string>& lines) {
    quimbar::UpdateList list;
    for (const std::string& line : lines) list.Add(line);
    return list;
}

TEST(SaveListFile, EveryLineEndsInCrLfAndReplacesTheOldList) {
    Scratch s;
    const std::string path = s / "list_atucarvelo.txt";
    testsupport::WriteText(path, "an older and much longer list that must go entirely\r\n");

    const std::string name = "a\xC3\xA7\xC3\xA3o.dll;;;";
    // The last, empty line must come out as a bare line end. The bytes of the accented name must
    // pass through saving unchanged.
    quimbar::SaveListFile(
        ListOf({std::string(quimbar::kUpdateListHeader), "setup.exe;1.0.3.12;;", name, ""}), path);
    EXPECT_EQ(ReadText(path),
              "Arquivo;Extensao;Versao;subpasta;ArqCompactado\r\n"
              "setup.exe;1.0.3.12;;\r\n" +
                  name + "\r\n\r\n");
    // The list is the only entry, so saving left no temporary file beside it.
    EXPECT_EQ(Entries(s / ""), std::vector<std::string>{"list_atucarvelo.txt"});

    // A list without lines still replaces the old one, with a file of zero bytes.
    quimbar::SaveListFile(ListOf({}), path);
    EXPECT_EQ(ReadText(path), "");
}

TEST(SaveListFile, RefusalsRaiseTheCreateErrorAndKeepTheOldList) {
    Scratch s;
    const quimbar::UpdateList list = ListOf({std::string(quimbar::kUpdateListHeader)});

    // Missing folder: the message names the list file, not a temporary one.
    const std::string missing = s / "TempUpload/list_atucarvelo.txt";
    try {
        quimbar::SaveListFile(list, missing);
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const platform::EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + missing + "\""), std::string::npos) << e.what();
    }

    // Held by another program, and read-only (refused also for root, as on Windows).
    const std::string held = s / "held.txt";
    const std::string readOnly = s / "ro.txt";
    testsupport::WriteText(held, "old\r\n");
    testsupport::WriteText(readOnly, "old\r\n");
    // The attribute goes on last, because the old text has to be written first.
    apptest::MakeReadOnly(readOnly);
    {
        platform::File other = platform::File::OpenRead(held, platform::ShareMode::DenyWrite);
        EXPECT_THROW(quimbar::SaveListFile(list, held), platform::EFCreateError);
    }
    // Told by the attribute, also where the system would replace the file
    // (Wine run by root opens read-only files for writing).
    try {
        quimbar::SaveListFile(list, readOnly);
        ADD_FAILURE() << "replaced a read-only list file";
    } catch (const platform::EFCreateError& e) {
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // beginning of the message and leaves the system's reason after it open.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + readOnly + "\". ", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(ReadText(readOnly), "old\r\n");
    EXPECT_EQ(ReadText(held), "old\r\n");
    // Neither refusal may leave a temporary file next to the two old lists.
    EXPECT_EQ(Entries(s / ""), (std::vector<std::string>{"held.txt", "ro.txt"}));
}

}  // namespace
