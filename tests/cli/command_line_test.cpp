/*
 * Pins how vuvictl's command line is read: what it refuses and in which words, what reaches the
 * invocation, and what the help and version texts say. The tests go in by two ways. RunCli takes
 * the words without the program's name and gives back status, standard output and standard error,
 * which suits refusals and help. ParseCommandLine takes the name as its first word and gives back
 * a kind, a message and the parsed fields. Many refusals sit in tables of words and expected
 * message, so a new case there is one more row.
 */
#include <gtest/gtest.h>

#include "cli/exit_status.h"
#include "cli/invocation.h"
#include "tests/cli/run_in_process.h"

namespace vuvi::cli {
namespace {

using testing::RunCli;

// The program's name goes in front because ParseCommandLine expects it there, as in argv; lists
// meant for RunCli must not be built with this.
QStringList Args(std::initializer_list<const char*> words) {
  QStringList list{"vuvictl"};
  for (const char* word : words) list << QString::fromUtf8(word);
  return list;
}

// An expected text that ends in "\n" also pins that no suggestion follows. "exit" shows why that
// matters: it is two edits from the command "text", which is half of its four letters and so too
// far to be offered, while "rest" is one edit from "reset" and is answered with it.
TEST(CommandLine, RejectsBadCommandLinesBeforeTouchingThePort) {
  // Each of these names a port that cannot be opened: a usage error must
  // win over the port error, which proves the port was never tried.
  const std::vector<std::pair<std::vector<const char*>, const char*>> cases = {
      {{}, "no command given"},
      {{"frob"}, "unknown command 'frob'\n"},
      {{"RESET"}, "unknown command 'RESET'\n"},
      // A near miss is named; a far one, or a short word, is not taken for one.
      {{"rest"}, "unknown command 'rest' (did you mean 'reset'?)\n"},
      {{"pirnt", "x"}, "unknown command 'pirnt' (did you mean 'print'?)\n"},
      {{"hlep"}, "unknown command 'hlep' (did you mean 'help'?)\n"},
      {{"exit"}, "unknown command 'exit'\n"},
      {{"--simualte", "reset"}, "unknown option '--simualte' (did you mean '--simulate'?)\n"},
      {{"pack", "x.bmp", "--formt", "png"}, "pack: unknown option '--formt' (did you mean '--format'?)\n"},
      {{"image", "x.bmp", "--dihter", "ordered"}, "image: unknown option '--dihter' (did you mean '--dither'?)\n"},
      {{"reset", "now"}, "usage: vuvictl reset"},
      {{"keys", "--format", "hex"}, "keys: unknown option '--format'"},
      {{"video"}, "usage: vuvictl video normal|inverse"},
      {{"video", "bright"}, "not 'bright'"},
      {{"cursor-style", "on"}, "expected off, underline or blink"},
      {{"text-cursor", "85", "0"}, "X must be a number from 0 to 84, not '85'"},
      {{"text-cursor", "0", "6"}, "Y must be a number from 0 to 5, not '6'"},
      // A number below 0 is out of range, not an option; a text or a file
      // that starts with '-' needs "--", and the message says so.
      {{"graphics-cursor", "-1", "0"}, "X must be a number from 0 to 84, not '-1'"},
      {{"text-cursor", "3", "-2"}, "Y must be a number from 0 to 5, not '-2'"},
      {{"graphics", "ff", "-1"}, "got 'ff -1'"},
      {{"text-cursor", "-x", "0"}, "text-cursor: unknown option '-x'"},
      {{"print", "-5 Grad"},
       "print: '-5 Grad' was read as an option; a TEXT that starts with '-' goes after --: "
       "vuvictl print -- '-5 Grad'"},
      {{"image", "-logo.bmp"}, "a FILE that starts with '-' goes after --: vuvictl image -- '-logo.bmp'"},
      {{"graphics-cursor", "1.5", "0"}, "not '1.5'"},
      {{"graphics-cursor", " 1", "0"}, "not ' 1'"},
      {{"text-cursor", "1"}, "usage: vuvictl text-cursor X Y"},
      {{"print"}, "usage: vuvictl print TEXT"},
      {{"print", "two", "words"}, "quote a text with spaces"},
      {{"graphics"}, "at least one byte"},
      {{"graphics", ""}, "at least one byte"},
      {{"graphics", "ff 0g"}, "expected bytes as hex pairs"},
      {{"graphics", "ff", "f"}, "expected bytes as hex pairs"},
      {{"graphics", "0xff"}, "expected bytes as hex pairs"},
      {{"image"}, "usage: vuvictl image FILE"},
      {{"image", "a.bmp", "b.bmp"}, "usage: vuvictl image FILE"},
      {{"reset", "--simulate"}, "--port and --simulate exclude each other"},
      {{"reset", "--port", ""}, "--port needs a device"},
  };
  for (const auto& [words, message] : cases) {
    // The port goes in front of every row, also the one without words, which thus tests a command
    // line of options alone. The row with --simulate depends on it: the conflict it expects is
    // with this --port.
    QStringList arguments{"--port", "/dev/nonexistent"};
    for (const char* word : words) arguments << QString::fromUtf8(word);
    const auto run = RunCli(arguments);
    SCOPED_TRACE(arguments.join(' ').toStdString());
    EXPECT_EQ(run.status, kExitUsage);
    // A search within the text, so a row may give just the part of the message that matters to it.
    // The next two checks pin the frame around it: rfind with position 0 matches at the very start
    // only, and ends_with wants the hint as the last line.
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("vuvictl: ", 0), 0u) << run.err;
    EXPECT_TRUE(run.err.ends_with("\nTry 'vuvictl --help' for more information.\n")) << run.err;
    // A refused command leaves standard output empty, so whatever reads it through a pipe never
    // takes an error text for data.
    EXPECT_EQ(run.out, "");
  }
}

// The numeric rows lie directly outside the range: -1 and 256 for a threshold of 0 to 255. The
// others cover contradictions (--threshold with --dither, or one option twice with different
// values) and options that belong to another command: --format is known to pack, yet image refuses
// it as unknown.
TEST(CommandLine, PackOptionsAreChecked) {
  const std::vector<std::pair<std::vector<const char*>, const char*>> cases = {
      {{"pack"}, "usage: vuvictl pack FILE"},
      {{"pack", "x.bmp", "--format", "gif"}, "--format must be hex, c, bin, ascii or png, not 'gif'"},
      {{"pack", "x.bmp", "--threshold", "256"}, "--threshold must be a number from 0 to 255, not '256'"},
      {{"pack", "x.bmp", "--threshold", "half"}, "not 'half'"},
      {{"pack", "x.bmp", "--threshold", "-1"}, "--threshold must be a number from 0 to 255, not '-1'"},
      {{"pack", "x.bmp", "--threshold"}, "pack: missing value after '--threshold'"},
      {{"image", "x.bmp", "--threshold", "1000"}, "image: --threshold must be a number from 0 to 255"},
      {{"pack", "x.bmp", "--dither", "jarvis"},
       "pack: --dither must be floyd-steinberg, atkinson or ordered, not 'jarvis'"},
      {{"image", "x.bmp", "--dither", "Ordered"}, "not 'Ordered'"},
      {{"pack", "x.bmp", "--dither"}, "pack: missing value after '--dither'"},
      {{"pack", "x.bmp", "--threshold", "9", "--dither", "ordered"},
       "--threshold and --dither are two ways to choose the black pixels; give one of them"},
      {{"image", "x.bmp", "--fit", "--dither", "atkinson", "--threshold", "9"}, "give one of them"},
      {{"pack", "x.bmp", "--dither", "ordered", "--dither", "atkinson"},
       "--dither is given twice with different values"},
      {{"image", "x.bmp", "--threshold", "1", "--threshold", "2"}, "--threshold is given twice"},
      {{"image", "x.bmp", "--format", "png"}, "image: unknown option '--format'"},
      {{"image", "x.bmp", "--output", "y.png"}, "image: unknown option '--output'"},
      {{"keys", "--fit"}, "keys: unknown option '--fit'"},
      {{"pack", "x.bmp", "--output", ""}, "pack: --output needs a file name"},
      {{"pack", "x.bmp", "y.bmp"}, "usage: vuvictl pack FILE"},
  };
  for (const auto& [words, message] : cases) {
    QStringList arguments;
    for (const char* word : words) arguments << word;
    const auto run = RunCli(arguments);
    SCOPED_TRACE(arguments.join(' ').toStdString());
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }
  // The same options, well formed, reach the invocation; repeating one
  // value is no contradiction.
  const auto parsed =
      ParseCommandLine(Args({"image", "-", "--fit", "--invert", "--dither", "ordered", "--dither", "ordered"}));
  // ASSERT rather than EXPECT: the fields below say something about the options only if the line
  // was accepted. On a failure the parser's message tells why it was not.
  ASSERT_EQ(parsed.kind, ParsedCommandLine::Kind::Run) << parsed.message;
  // A lone "-" is kept as the file, although it starts like an option.
  EXPECT_EQ(parsed.invocation.file, "-");
  EXPECT_TRUE(parsed.invocation.picture.fit);
  EXPECT_TRUE(parsed.invocation.picture.invert);
  EXPECT_EQ(parsed.invocation.picture.dither, kwelo::Dither::Ordered);
  // nullopt stands for no --threshold at all. It has to stay distinct from 0, which is a valid
  // threshold and is checked as such with pack below.
  EXPECT_EQ(parsed.invocation.picture.threshold, std::nullopt);
  // Here the options come after the file, and -o is the short form of --output.
  const auto pack = ParseCommandLine(Args({"pack", "a.jpg", "-o", "lcd.png", "--format", "png", "--threshold", "0"}));
  ASSERT_EQ(pack.kind, ParsedCommandLine::Kind::Run) << pack.message;
  EXPECT_EQ(pack.invocation.output, "lcd.png");
  EXPECT_EQ(pack.invocation.format, PackFormat::Png);
  EXPECT_EQ(pack.invocation.picture.threshold, 0);
}

// Limits are tried one step outside where that is telling: row 6 for 0 to 5, and 60001 ms for 10
// to 60000. A script that cannot be opened, or that is a directory, counts as a usage error too,
// and is reported as such although the port named in front of it does not exist either.
TEST(CommandLine, TextKeysWatchRunAndChangedAreChecked) {
  const std::vector<std::pair<std::vector<const char*>, const char*>> cases = {
      {{"text"}, "usage: vuvictl text [--row R] [--clear] TEXT"},
      {{"text", "zwei", "Worte"}, "quote a text with spaces"},
      {{"text", "--row", "6", "x"}, "text: --row must be a number from 0 to 5, not '6'"},
      {{"text", "--row", "eins", "x"}, "not 'eins'"},
      {{"text", "--row"}, "text: missing value after '--row'"},
      {{"keys", "--interval", "50"}, "keys: --interval goes with --watch"},
      {{"keys", "--watch", "--interval", "5"}, "--interval must be a number of milliseconds from 10 to 60000, not '5'"},
      {{"keys", "--watch", "--interval", "60001"}, "not '60001'"},
      {{"keys", "--watch", "now"}, "usage: vuvictl keys [--watch [--interval MS]]"},
      {{"image", "--changed", "x.bmp"}, "only a session (vuvictl run)"},
      {{"image", "--changed"}, "usage: vuvictl image FILE"},
      {{"run", "a.txt", "b.txt"}, "usage: vuvictl run [FILE|-] [--keep-going]"},
      {{"run", "/nonexistent/script.txt"}, "cannot open /nonexistent/script.txt: No such file or directory"},
      {{"run", "/"}, "/: is a directory, not a session script"},
      {{"cls", "--keep-going"}, "cls: unknown option '--keep-going'"},
      {{"print", "--clear", "x"}, "print: unknown option '--clear'"},
  };
  for (const auto& [words, message] : cases) {
    QStringList arguments{"--port", "/dev/nonexistent"};
    for (const char* word : words) arguments << word;
    const auto run = RunCli(arguments);
    SCOPED_TRACE(arguments.join(' ').toStdString());
    // The help gives status 3 to a port that cannot be opened, so a row that got as far as the
    // port would fail here.
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }

  // Both options stand before the text: --row takes the "3" as its value, and "Hallo Welt" remains
  // as the single word that the command prints.
  auto parsed = ParseCommandLine(Args({"text", "--clear", "--row", "3", "Hallo Welt"}));
  ASSERT_EQ(parsed.kind, ParsedCommandLine::Kind::Run) << parsed.message;
  EXPECT_EQ(std::tie(parsed.invocation.row, parsed.invocation.clear, parsed.invocation.text),
            std::make_tuple(3, true, std::string("Hallo Welt")));
  parsed = ParseCommandLine(Args({"keys", "--watch"}));
  EXPECT_TRUE(parsed.invocation.watch);
  // 100 ms is the value when --interval is left out. The table above refuses --interval without
  // --watch, so this default must not be taken for an option the user gave.
  EXPECT_EQ(parsed.invocation.interval_ms, 100);
  // Without a file, run reads the same "-" that may also be written out, so both spellings must
  // give the same invocation. The third pair puts --keep-going before the "-" to show that the
  // option does not swallow it as a value.
  for (const auto& [arguments, keep_going] : {std::pair{Args({"run"}), false}, std::pair{Args({"run", "-"}), false},
                                              std::pair{Args({"run", "--keep-going", "-"}), true}}) {
    parsed = ParseCommandLine(arguments);
    ASSERT_EQ(parsed.kind, ParsedCommandLine::Kind::Run) << parsed.message;
    EXPECT_EQ(parsed.invocation.file, "-");
    EXPECT_EQ(parsed.invocation.keep_going, keep_going);
  }
}

TEST(CommandLine, GlobalOptionsMayFollowTheCommand) {
  // The same port is given once before the command and once after its text; both lines have to
  // yield the same device.
  const auto before = ParseCommandLine(Args({"--quiet", "--port", "/dev/ttyUSB0", "print", "Hallo"}));
  const auto after = ParseCommandLine(Args({"print", "Hallo", "--timestamps", "--port", "/dev/ttyUSB0"}));
  ASSERT_EQ(before.kind, ParsedCommandLine::Kind::Run) << before.message;
  ASSERT_EQ(after.kind, ParsedCommandLine::Kind::Run) << after.message;
  EXPECT_TRUE(before.invocation.quiet);
  EXPECT_TRUE(after.invocation.timestamps);
  EXPECT_EQ(before.invocation.port, "/dev/ttyUSB0");
  EXPECT_EQ(after.invocation.port, "/dev/ttyUSB0");
  // The options after "Hallo" are not counted as further words, which would have been refused with
  // the advice to quote a text with spaces.
  EXPECT_EQ(after.invocation.text, "Hallo");
  // -p as in the window.
  const auto short_form = ParseCommandLine(Args({"text-cursor", "3", "4", "-p", "/dev/ttyUSB1"}));
  ASSERT_EQ(short_form.kind, ParsedCommandLine::Kind::Run) << short_form.message;
  EXPECT_EQ(short_form.invocation.port, "/dev/ttyUSB1");
}

TEST(CommandLine, TextAfterDoubleDashMayLookLikeAnOption) {
  // "--" before the command or after it: either way the words that follow
  // are the command's own, options or not.
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"print", "--", "-5 Grad"}, "-5 Grad"},
      {{"--", "print", "-x"}, "-x"},
      {{"--quiet", "--", "print", "--simulate"}, "--simulate"},
      {{"--", "print", "--", "-x"}, "-x"},
  };
  for (const auto& [words, text] : cases) {
    // Args takes a braced list and cannot be given a vector, so the program's name and the words
    // are put together here.
    QStringList arguments{"vuvictl"};
    for (const char* word : words) arguments << word;
    SCOPED_TRACE(arguments.join(' ').toStdString());
    const auto parsed = ParseCommandLine(arguments);
    ASSERT_EQ(parsed.kind, ParsedCommandLine::Kind::Run) << parsed.message;
    // In the last case there are two "--". The second is dropped as well and does not become the
    // text, which is "-x" just as in the case without it.
    EXPECT_EQ(parsed.invocation.text, text);
    // Matters for the row whose text is "--simulate": the word must be text and must not switch
    // the simulation on as well.
    EXPECT_FALSE(parsed.invocation.simulate);
  }
  // An option after "--" is a word like any other, here one too many.
  EXPECT_EQ(ParseCommandLine(Args({"--", "print", "Hallo", "--quiet"})).kind, ParsedCommandLine::Kind::UsageError);
}

TEST(CommandLine, HelpAndVersion) {
  const auto help = RunCli({"--help"});
  EXPECT_EQ(help.status, kExitAccepted);
  // The usage line must be the first thing printed, so it is looked for at position 0 and not
  // anywhere in the text.
  EXPECT_EQ(
      help.out.rfind("Usage: vuvictl [--port DEVICE] [--simulate] [--quiet] [--timestamps] [--echo] COMMAND [ARGS]\n", 0),
      0u);
  for (const char* command :
       {"reset | cls", "video normal|inverse", "cursor-style off|underline|blink", "text-cursor X Y",
        "graphics-cursor X Y", "print TEXT", "graphics HEX...", "keys", "image FILE [PICTURE OPTIONS]",
        "pack FILE [--format hex|c|bin|ascii|png] [--output OUT] [PICTURE OPTIONS]", "--fit", "--threshold N",
        "--dither floyd-steinberg|atkinson|ordered", "--invert", "--port <DEVICE>", "--quiet", "--echo",
        "text [--row R] [--clear] TEXT", "keys --watch [--interval MS]", "run [FILE|-] [--keep-going]",
        "image --changed FILE", "| vuvictl run -"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }
  // Qt's own help option brings --help-all along, and it must not show in this help.
  EXPECT_EQ(help.out.find("--help-all"), std::string::npos);
  for (const char* status :
       {"3 the port cannot be opened", "4 standard output cannot be written", "130 stopped by Ctrl-C"}) {
    EXPECT_NE(help.out.find(status), std::string::npos) << status;
  }
  // The limit --fit has is the library's.
  static_assert(kwelo::kMaxFittedPixels == 268'435'456);
  // 16384 * 16384 = 268,435,456. The static_assert stops the build when the library's limit
  // changes, so that the sentence in the help and this test are changed with it. The expected text
  // includes the line break after "standard"; wrapping that paragraph differently fails here too.
  EXPECT_NE(help.out.find("with --fit, a PNG, BMP or baseline JPEG file (not standard\ninput) may have up to "
                          "268,435,456 (16384x16384)"),
            std::string::npos)
      << help.out;
  // "help" alone, "help help" and "--help" all give the general text, compared whole.
  EXPECT_EQ(RunCli({"help"}).out, help.out);
  EXPECT_EQ(RunCli({"help", "help"}).out, help.out);

  const auto version = RunCli({"--version"});
  EXPECT_EQ(version.status, kExitAccepted);
  EXPECT_EQ(version.out, "vuvictl " VUVI_VERSION "\n");
}

// "help COMMAND" and "COMMAND --help" give that command's usage, its lines
// of the command list and the options its words may hold.
TEST(CommandLine, EachCommandHasAHelpOfItsOwn) {
  // The front part that the usage lines of all commands share; the command's own words follow it
  // directly.
  const std::string usage = "Usage: vuvictl [--port DEVICE] [--simulate] [--quiet] [--timestamps] [--echo] ";
  const struct {
    const char* command;
    std::vector<std::string> holds;
    // Texts that belong to other commands or to the general help. They catch a page that shows too
    // much, which the list of expected texts alone would let pass.
    std::vector<std::string> lacks;
  } cases[] = {
      {"cls", {usage + "cls\n\n  reset | cls\n\nOptions:\n", "--port <DEVICE>"}, {"--fit", "video"}},
      {"keys",
       {usage + "keys [--watch [--interval MS]]\n", "  keys                     prints the five key bytes",
        "  keys --watch [--interval MS]\n", "--interval <MS>"},
       {"--fit", "--json"}},
      {"pack",
       {usage + "pack FILE [--format hex|c|bin|ascii|png] [--output OUT] [PICTURE OPTIONS]\n",
        "--format <FORMAT>", "-o, --output <OUT>", "--dither <METHOD>", "may have up to 268,435,456"},
       {"--changed", "Picture options:"}},
      {"image", {"  image --changed FILE", "--changed", "--fit"}, {"--format <FORMAT>"}},
      {"run", {"--keep-going", "A session (run) reads its commands"}, {"--fit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto asked = RunCli({"help", c.command});
    EXPECT_EQ(asked.status, kExitAccepted);
    EXPECT_EQ(asked.err, "");
    // The page must open with the command's own usage line, even where the command shares its line
    // in the list, as cls does with reset.
    EXPECT_EQ(asked.out.rfind(usage + c.command, 0), 0u) << asked.out;
    // Both ways of asking must give the same text to the letter, so the checks below need to look
    // at one of them only.
    EXPECT_EQ(RunCli({c.command, "--help"}).out, asked.out);
    for (const std::string& text : c.holds) EXPECT_NE(asked.out.find(text), std::string::npos) << text;
    for (const std::string& text : c.lacks) EXPECT_EQ(asked.out.find(text), std::string::npos) << text;
  }

  // "pakc" is one swap of neighbours from "pack", and 2 * 1 is below its four letters, so it gets
  // a suggestion; "bogus" is near no command and gets none.
  const std::pair<QStringList, std::string> mistakes[] = {
      {{"help", "bogus"}, "vuvictl: help: unknown command 'bogus'\n"},
      {{"help", "pakc"}, "vuvictl: help: unknown command 'pakc' (did you mean 'pack'?)\n"},
      {{"help", "cls", "video"}, "vuvictl: usage: vuvictl help [COMMAND]\n"},
  };
  for (const auto& [words, said] : mistakes) {
    SCOPED_TRACE(words.join(' ').toStdString());
    const auto run = RunCli(words);
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_EQ(run.out, "");
    // Compared whole, not searched: the message and the hint are all that may appear on standard
    // error.
    EXPECT_EQ(run.err, said + "Try 'vuvictl --help' for more information.\n");
  }
}


TEST(CommandLine, HexBytesComeAsPairsInAnyGrouping) {
  const std::vector<std::uint8_t> ff0081{0xFF, 0x00, 0x81};
  EXPECT_EQ(ParseHexBytes({"ff 00 81"}), ff0081);
  EXPECT_EQ(ParseHexBytes({"ff", "00", "81"}), ff0081);
  EXPECT_EQ(ParseHexBytes({"FF0081"}), ff0081);
  EXPECT_EQ(ParseHexBytes({" ff\t00\n", "81 "}), ff0081);
  // No words give an empty list and not a failure. That graphics needs at least one byte is a rule
  // of the command, tested with the refused command lines above.
  EXPECT_EQ(ParseHexBytes({}), std::vector<std::uint8_t>{});
  // Each of these must give no value at all, rather than the bytes read up to the mistake: "fff"
  // has a good pair and a digit left over, "ff,00" two good pairs with a comma between them, and
  // "0x81" a prefix that is not accepted.
  for (const char* bad : {"f", "fff", "0x81", "gg", "ff,00", "-1", "ü1"}) EXPECT_FALSE(ParseHexBytes({bad})) << bad;
}

}  // namespace
}  // namespace vuvi::cli
