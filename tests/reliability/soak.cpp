// The soak: many exchanges of random commands against a kwelosim (headless,
// a process of its own) that puts a random fault on about one exchange in
// ten, all from one seed. Every exchange must come out as its fault defines,
// kwelosim must receive nothing but the frames sent, whole, and the tool's
// resident memory must not grow after the warm-up. A hang-up ends the
// kwelosim it struck; a new one is started under the same name, and the
// link opens it again as the window does.
//
//   soak [--exchanges N] [--seed S] [--warm-up N]
//
// Exit status 0 when everything held, 1 otherwise, 2 for a usage error.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/requests.h"
#include "engine/line.h"
#include "link/posix_serial.h"
#include "tests/reliability/fault_outcome.h"
#include "tests/support/fake_link.h"

// One random generator drives the run: main draws the whole fault list from it first, then one
// command per exchange. The start lambda launches a Kwelosim with the faults up to the next
// hang-up and pairs it with a fresh LogCheck. Each command runs through the Line, and its result
// and captions are compared with what OutcomeUnder works out, while its request is queued in
// LogCheck to be matched against the simulator's log. Mismatches are collected as text in one list
// and do not stop the run; the list decides the exit status at the end.
extern char** environ;

namespace {

using vuvi::link::Byte;
using vuvi::testing::WithCheck;
using Frame = std::vector<Byte>;
using namespace std::chrono_literals;

// Growth of exactly this much already fails: 1023 kB passes, 1024 kB does not.
constexpr std::int64_t kAllowedGrowthKb = 1024;
// Only this many problems are printed at the end; the FAILED line still gives the full count.
constexpr std::size_t kShownMismatches = 10;
// How often kwelosim's log is compared with what was sent: often enough that
// the frames waiting for it stay few.
constexpr std::size_t kLogCheckEvery = 200;

// Length byte, letter and arguments, then the check byte.
Frame Request(char letter, const std::vector<Byte>& arguments) {
  // The length byte counts what follows it, check byte included but not itself. For 'P' with
  // "Hallo" it is 5 + 2 = 7, in a frame of 8 bytes.
  Frame body{static_cast<Byte>(arguments.size() + 2), static_cast<Byte>(letter)};
  body.insert(body.end(), arguments.begin(), arguments.end());
  return WithCheck(std::move(body));
}

// Pid 0 stands for this process. The number is read from the VmRSS line of /proc, where stoll
// skips the leading blanks and stops before the unit. The result is -1 if the file cannot be
// opened or has no such line.
std::int64_t ResidentKb(pid_t pid) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

// One kwelosim --headless with its log and faults, under a fixed link name.
class Kwelosim {
 public:
  // If the pipe or the spawn fails, pid_ is left at -1; the constructor reports nothing itself,
  // and Serving() then returns false at once.
  Kwelosim(const std::string& link, const std::string& log, const std::string& faults, const std::string& errors) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Both pipe ends are close-on-exec, so the child keeps only this copy on its standard output.
    // With the parent's write end closed below, the pipe reports end of file once the child is
    // gone.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Opened for appending, because main passes the same error file to each kwelosim it starts.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<std::string> args{KWELOSIM_PATH, "--headless", "--link", link, "--log", log};
    if (!faults.empty()) {
      args.push_back("--fault");
      args.push_back(faults);
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must be complete before this loop and
    // must outlive the spawn call.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, KWELOSIM_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdout_ = out[0];
  }
  // SIGTERM lets kwelosim clean up after itself, and the wait blocks until it has ended. A process
  // already collected by Ended() is skipped, since its pid may by then belong to another process.
  ~Kwelosim() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }
  Kwelosim(const Kwelosim&) = delete;
  Kwelosim& operator=(const Kwelosim&) = delete;

  // True once it has printed its device: it serves, the link is made.
  bool Serving() {
    std::string line;
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    char c = 0;
    // Polling in steps of 100 ms keeps the 20 s limit in force when nothing is printed. Reading
    // one byte at a time takes nothing beyond the newline. If kwelosim dies first, read returns 0
    // and the answer is false.
    while (pid_ > 0 && std::chrono::steady_clock::now() < give_up) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      if (::read(stdout_, &c, 1) != 1) return false;
      if (c == '\n') return !line.empty();
      line += c;
    }
    return false;
  }

  // Its exit status once it has ended by itself (a hang-up), -1 if it does not.
  int Ended() {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    int status = 0;
    while (std::chrono::steady_clock::now() < give_up) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Tells the destructor that the pid has been waited for and must not be signalled any
        // more.
        reaped_ = true;
        // Death by a signal is told apart from a normal exit by adding 128, so SIGTERM (15) gives
        // 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }

  pid_t Pid() const { return pid_; }

 private:
  // -1 means no process was started. The value is kept after the process has ended, so main can
  // still compare it.
  pid_t pid_ = -1;
  int stdout_ = -1;
  bool reaped_ = false;
};

// The frames kwelosim logged as received, read as they come, checked
// against what was sent, in order.
class LogCheck {
 public:
  explicit LogCheck(const std::string& path) : path_(path) {}

  // Frames must be added in the order they were sent, and before the CatchUp() that may read them;
  // otherwise a good frame is reported as unexpected.
  void Sent(Frame frame) { pending_.push_back(std::move(frame)); }

  // Reads what has been logged since the last call.
  void CatchUp(std::vector<std::string>& problems) {
    // Opened at the first read rather than in the constructor; if the file cannot be opened yet,
    // the next call tries again.
    if (!in_.is_open()) in_.open(path_);
    // The previous call stopped at the end of the file, which leaves the stream in a failed state.
    // Clearing it lets getline go on from the same position with the lines added since.
    in_.clear();
    std::string line;
    while (std::getline(in_, line)) {
      std::istringstream words(line);
      std::string time, tag, word;
      words >> time >> tag;
      // Lines tagged "--" are remarks, not frames; among them only a discarded frame counts as a
      // problem.
      if (tag == "--") {
        words >> word;
        if (word == "discarded") problems.push_back("kwelosim discarded a broken frame:" + line.substr(time.size()));
        continue;
      }
      // Of the remaining lines only those tagged RX matter. Their hex bytes are read up to the end
      // of the line or a word that starts with '[', so "RX 02 43 41" gives three bytes.
      if (tag != "RX") continue;
      Frame frame;
      while (words >> word && word[0] != '[') frame.push_back(static_cast<Byte>(std::stoul(word, nullptr, 16)));
      ++received_;
      // The size test comes first because the others read the first and last byte. For 02 43 41
      // the length byte 2 plus 1 equals the 3 bytes received.
      const bool whole = frame.size() >= 3 && frame.size() == std::size_t{frame[0]} + 1 &&
                         vuvi::link::CheckByte(frame, frame.size() - 1) == frame.back();
      if (!whole) problems.push_back("kwelosim received a frame that is not whole: " + vuvi::testing::Hex(frame));
      if (pending_.empty() || pending_.front() != frame) {
        problems.push_back("kwelosim received " + vuvi::testing::Hex(frame) + ", not what was sent next (" +
                           (pending_.empty() ? std::string("nothing") : vuvi::testing::Hex(pending_.front())) + ")");
      }
      // The front is dropped after a mismatch too, so one altered frame costs one message: if A,
      // B, C were sent and X, B, C arrive, only X is reported. A lost or additional frame shifts
      // all the comparisons after it.
      if (!pending_.empty()) pending_.pop_front();
    }
  }

  // Everything sent has been logged as received.
  void Finish(std::vector<std::string>& problems) {
    // The last frames may not have been read yet, since main calls CatchUp() only now and then.
    CatchUp(problems);
    if (!pending_.empty()) {
      problems.push_back(std::to_string(pending_.size()) + " frames sent never reached kwelosim, the first " +
                         vuvi::testing::Hex(pending_.front()));
    }
  }

  // Counts each RX line, broken or unexpected ones included; main compares the sum over all logs
  // with the number of exchanges.
  std::size_t Received() const { return received_; }

 private:
  std::string path_;
  std::ifstream in_;
  std::deque<Frame> pending_;
  std::size_t received_ = 0;
};

// The request and reply are built here independently of the tool, while run makes the tool send
// the same command with the same arguments. The two sides are then compared.
struct Command {
  std::string name;
  Frame request;  // on the line
  Frame reply;    // kwelosim's answer without a fault
  // The lambdas capture their arguments by value, because they run after RandomCommand has
  // returned.
  std::function<kwelo::Result(vuvi::engine::Line&)> run;
};

// Length 2, status 0 and the check byte: the answer to each command below except read keys.
const Frame kAccepted{0x02, 0x00, 0x02};
// No key is ever pressed on this kwelosim.
const Frame kNoKeys = WithCheck({0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});

// Draws from the generator that also made the fault list. Adding, removing or reordering a draw
// gives a different run for the same seed.
Command RandomCommand(std::mt19937_64& random) {
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  switch (pick(0, 9)) {
    case 0: return {"reset", WithCheck({0x02, 'R'}), kAccepted, [](auto& c) { return c.CmdReset(); }};
    case 1: return {"clear screen", WithCheck({0x02, 'C'}), kAccepted, [](auto& c) { return c.CmdClearScreen(); }};
    case 2: {
      const Byte mode = static_cast<Byte>(pick(0, 1));
      return {"display mode", WithCheck({0x03, 'M', mode}), kAccepted,
              [mode](auto& c) { return c.CmdSetDisplayMode(mode); }};
    }
    case 3: {
      const Byte style = std::array<Byte, 3>{0x00, 0x80, 0xFF}[static_cast<std::size_t>(pick(0, 2))];
      return {"cursor mode", WithCheck({0x03, 'K', style}), kAccepted,
              [style](auto& c) { return c.CmdSetCursorMode(style); }};
    }
    case 4:
    // Two of the ten draws lead here, as for write graphics; the other commands have one each.
    case 5: {
      const bool text = pick(0, 1) == 0;
      // The coordinates must be ones kwelosim accepts, since the expected reply is kAccepted.
      // Column 83 is the last: its own test shows that text column 84 is answered with status 3.
      const Byte x = static_cast<Byte>(pick(0, 83));
      const Byte y = static_cast<Byte>(pick(0, 5));
      return {text ? "text cursor" : "graphics cursor", WithCheck({0x04, Byte(text ? 'S' : 's'), x, y}), kAccepted,
              [text, x, y](auto& c) { return text ? c.CmdSetTextCursor(x, y) : c.CmdSetGraphicCursor(x, y); }};
    }
    case 6: {
      // The text may be empty, which gives a frame with length byte 2 and no arguments.
      std::string text(static_cast<std::size_t>(pick(0, 14)), ' ');
      for (char& ch : text) ch = static_cast<char>(pick(0x20, 0x7E));
      return {"print string", Request('P', {text.begin(), text.end()}), kAccepted,
              [text](auto& c) { return c.CmdPrintString(text); }};
    }
    case 7:
    case 8: {
      std::vector<Byte> data(static_cast<std::size_t>(pick(1, 16)));
      for (Byte& b : data) b = static_cast<Byte>(pick(0, 255));
      return {"write graphics", Request('H', data), kAccepted,
              [data](auto& c) { return c.CmdWriteGraphics(data); }};
    }
    default:
      return {"read keys", WithCheck({0x02, 'T'}), kNoKeys, [](auto& c) {
                // The array is only a place for the tool to put the keys; the reply bytes are
                // checked through the receive caption.
                std::array<Byte, 5> keys{};
                return c.CmdReadKeyBuffer(keys);
              }};
  }
}

// The range counts bytes, not digits; they are written one after another with nothing between
// them.
std::string HexDigits(std::mt19937_64& random, int low, int high) {
  std::string text;
  const int count = std::uniform_int_distribution<int>(low, high)(random);
  for (int i = 0; i < count; ++i) text += vuvi::link::ByteToHex(static_cast<Byte>(random()));
  return text;
}

// A fault as --fault writes it, with margins that hold on a loaded machine:
// a split reply well inside the time limit, a late one well past it.
std::string RandomFault(std::mt19937_64& random) {
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  // The eight kinds are equally likely. With a fault on one exchange in ten, about one in 80 is a
  // hang-up, so 20,000 exchanges bring some 250 restarts.
  switch (pick(0, 7)) {
    case 0: return "noreply";
    case 1: return "badcheck";
    // Starts at 1, because status 0 is the one in an accepted reply and would change nothing.
    case 2: return "status=" + vuvi::link::ByteToHex(static_cast<Byte>(pick(1, 255)));
    case 3: return "split=" + std::to_string(pick(2, 4)) + "@" + std::to_string(pick(0, 20)) + "ms";
    case 4: return "late=" + std::to_string(pick(600, 800)) + "ms";
    case 5: return "extra=" + HexDigits(random, 1, 4);
    case 6: return "garbage=" + HexDigits(random, 1, 8);
    default: return "hangup";
  }
}

struct Options {
  std::size_t exchanges = 20'000;
  std::uint64_t seed = 0;
  // Left empty unless given, so that main can derive it from the number of exchanges.
  std::optional<std::size_t> warm_up;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  // A random seed unless --seed replaces it below; main prints it so the run can be repeated.
  options.seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    char* end = nullptr;
    const unsigned long long number = std::strtoull(value, &end, 10);
    // The value must be a number to its last character: an empty one or "12x" is a usage error.
    if (*value == '\0' || *end != '\0') return std::nullopt;
    if (name == "--exchanges") {
      options.exchanges = number;
    } else if (name == "--seed") {
      options.seed = number;
    } else if (name == "--warm-up") {
      options.warm_up = number;
    } else {
      return std::nullopt;
    }
  }
  // With each option paired with its value, argc is odd. For "soak --seed" it is 2 and the loop
  // above never runs, so the missing value is caught here. Zero exchanges are refused because main
  // computes total - 1.
  if (argc % 2 == 0 || options.exchanges == 0) return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: soak [--exchanges N] [--seed S] [--warm-up N]\n");
    return 2;
  }
  const std::size_t total = options->exchanges;
  // By default a tenth of the run, at most 1000: 20,000 exchanges give 1000, and 500 give 50. The
  // outer limit keeps the warm-up shorter than the run.
  const std::size_t warm_up = std::min(total - 1, options->warm_up.value_or(std::min<std::size_t>(total / 10, 1000)));
  std::printf("soak: seed %llu (repeat with --seed %llu --exchanges %zu)\n",
              static_cast<unsigned long long>(options->seed), static_cast<unsigned long long>(options->seed), total);
  // Flushed at once so that the seed is known even if the run dies later.
  std::fflush(stdout);

  // The whole run, faults included, follows from the seed.
  std::mt19937_64 random(options->seed);
  // Drawn in advance because a kwelosim gets its faults on its command line, so start() must be
  // able to look ahead.
  std::vector<std::optional<std::string>> faults(total);
  for (auto& fault : faults) {
    if (std::uniform_int_distribution<int>(0, 9)(random) == 0) fault = RandomFault(random);
  }

  // A writable array, since mkdtemp fills in the name in place.
  char pattern[] = "/tmp/vuvi-soak-XXXXXX";
  if (!::mkdtemp(pattern)) {
    std::perror("soak: mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  const std::string device = dir + "/ttyKWELO";

  vuvi::testing::Captions host;
  vuvi::link::PosixSerialSystem serial;
  vuvi::link::SystemClock clock;
  // As the window keeps it: the device opened again before an exchange once it is gone.
  vuvi::engine::Line line(serial, clock, device, vuvi::testing::WindowOptions());
  host.Attach(line);

  std::vector<std::string> problems;
  std::map<std::string, int> fault_counts;
  std::unique_ptr<Kwelosim> kwelosim;
  std::unique_ptr<LogCheck> log;
  int started = 0;
  std::size_t frames_received = 0;
  std::int64_t rss_warm = 0, sim_rss_warm = 0;
  pid_t sim_pid_warm = 0;

  // A kwelosim whose frames count from exchange `first`: the faults from
  // there on, up to the next hang-up, which ends it.
  auto start = [&](std::size_t first) {
    std::string spec;
    for (std::size_t i = first; i < total; ++i) {
      if (!faults[i]) continue;
      if (!spec.empty()) spec += ",";
      // Faults are numbered from 1 within each kwelosim. If it starts at index 40, a bad check
      // byte at index 42 is written "3:badcheck".
      spec += std::to_string(i - first + 1) + ":" + *faults[i];
      if (*faults[i] == "hangup") break;
    }
    const std::string log_path = dir + "/frames-" + std::to_string(++started) + ".log";
    // The new process is spawned before the old object is destroyed, so the old kwelosim must have
    // ended by then; otherwise it would still be serving the link. The loop calls Ended() first
    // for this reason.
    kwelosim = std::make_unique<Kwelosim>(device, log_path, spec, dir + "/kwelosim.err");
    log = std::make_unique<LogCheck>(log_path);
    return kwelosim->Serving();
  };

  auto note = [&](std::size_t i, const Command& command, const std::string& what) {
    problems.push_back("exchange " + std::to_string(i + 1) + " (" + command.name + ", fault " +
                       faults[i].value_or("none") + "): " + what);
  };

  if (!start(0)) {
    std::fprintf(stderr, "soak: kwelosim did not start (%s)\n", KWELOSIM_PATH);
    return 1;
  }
  if (const auto error = line.Open()) {
    std::fprintf(stderr, "soak: %s\n", error->message.c_str());
    return 1;
  }
  const auto began = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < total; ++i) {
    const Command command = RandomCommand(random);
    const std::optional<vuvi::sim::Fault> fault =
        faults[i] ? std::optional(vuvi::testing::ParseFault(*faults[i])) : std::nullopt;
    // Counted by kind, without the parameters: "late=700ms" counts as "late", and "hangup", which
    // has no '=', is taken whole.
    if (faults[i]) ++fault_counts[faults[i]->substr(0, faults[i]->find('='))];

    const kwelo::Result result = command.run(line);
    // Queued only after the exchange, which is early enough because the log is not read before
    // this point in the loop.
    log->Sent(command.request);
    const vuvi::testing::ExchangeOutcome expected =
        vuvi::testing::OutcomeUnder(fault ? &*fault : nullptr, command.reply);
    if (host.send_caption != vuvi::link::ByteTrace(command.request.size(), command.request)) {
      note(i, command, "sent " + host.send_caption);
    }
    if (result.code() != expected.result || host.receive_caption != expected.Trace()) {
      note(i, command,
           "result " + std::to_string(result.code()) + " with \"" + host.receive_caption + "\", expected " +
               std::to_string(expected.result) + " with \"" + expected.Trace() + "\"");
    }
    // Whatever the detailed result, command_code() must come down to 0 for an accepted reply and
    // -1 for anything else.
    if (result.command_code() != (expected.result == vuvi::link::kResultAccepted ? 0 : -1)) {
      note(i, command, "reduced wrongly");
    }
    const bool gone = !line.CheckConnection();
    if (gone != expected.device_gone) note(i, command, "device gone: " + std::to_string(gone));

    if (fault && fault->kind == vuvi::sim::FaultKind::Late) {
      // The late reply itself, before the next request could meet it.
      const auto limit = static_cast<std::int32_t>(fault->delay.count() + 5000);
      // The limit is the fault's full delay plus 5000, although part of that delay has already
      // passed during the exchange, so a slow machine has ample time.
      const vuvi::engine::Exchanged late = line.CollectLate(command.reply.size(), limit);
      const std::string trace = vuvi::link::ByteTrace(late.count, late.Reply());
      if (!late.result.ok() || trace != vuvi::link::ByteTrace(command.reply.size(), command.reply)) {
        note(i, command, "the late reply came as \"" + trace + "\"");
      }
    }
    if (expected.device_gone) {
      // Waiting for the process to end comes before the final look at its log, so nothing more can
      // be written to it. Its frame count must also be added before start() replaces the LogCheck.
      const int status = kwelosim->Ended();
      if (status != 3) note(i, command, "kwelosim ended with " + std::to_string(status) + " after the hang-up");
      log->Finish(problems);
      frames_received += log->Received();
      // After the last exchange no new kwelosim is needed.
      if (i + 1 < total && !start(i + 1)) {
        std::fprintf(stderr, "soak: kwelosim did not start again\n");
        return 1;
      }
    } else if ((i + 1) % kLogCheckEvery == 0) {
      // A frame not yet in the log simply stays queued until a later call.
      log->CatchUp(problems);
    }
    // Taken after a possible restart in the same pass, so the pid belongs to the kwelosim that
    // serves the next exchange.
    if (i + 1 == warm_up) {
      rss_warm = ResidentKb(0);
      sim_pid_warm = kwelosim->Pid();
      sim_rss_warm = ResidentKb(sim_pid_warm);
    }
    if ((i + 1) % 2000 == 0) {
      std::printf("soak: %zu exchanges, %zu problems\n", i + 1, problems.size());
      std::fflush(stdout);
    }
  }
  const std::int64_t rss_end = ResidentKb(0);
  // Two readings compare only within one process. If a hang-up has replaced kwelosim since the
  // warm-up, -1 leaves out the line about its memory.
  const std::int64_t sim_rss_end = kwelosim->Pid() == sim_pid_warm ? ResidentKb(sim_pid_warm) : -1;
  // After a hang-up on the last exchange the loop has already finished this log; doing it again
  // would count its frames twice.
  if (!faults[total - 1] || *faults[total - 1] != "hangup") {
    log->Finish(problems);
    frames_received += log->Received();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // Stops the last kwelosim and waits for it before its folder may be deleted.
  kwelosim.reset();
  std::error_code ignored;
  if (problems.empty()) std::filesystem::remove_all(dir, ignored);

  int faulted = 0;
  std::string kinds;
  for (const auto& [kind, count] : fault_counts) {
    faulted += count;
    kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(count);
  }
  std::printf("soak: %zu exchanges in %.0f s, %d with a fault (%s); kwelosim started %d times\n", total, seconds,
              faulted, kinds.c_str(), started);
  std::printf("soak: kwelosim received %zu frames\n", frames_received);
  // Negative if memory shrank, which passes the check below.
  const std::int64_t growth = rss_end - rss_warm;
  std::printf("soak: resident memory %lld kB after %zu exchanges, %lld kB at the end: %+lld kB\n",
              static_cast<long long>(rss_warm), warm_up, static_cast<long long>(rss_end),
              static_cast<long long>(growth));
  if (sim_rss_end >= 0) {
    std::printf("soak: (kwelosim, which keeps the frames for its window: %lld kB, then %lld kB)\n",
                static_cast<long long>(sim_rss_warm), static_cast<long long>(sim_rss_end));
  }
  if (frames_received != total) problems.push_back("kwelosim received " + std::to_string(frames_received) + " frames");
  if (growth >= kAllowedGrowthKb) problems.push_back("resident memory grew by " + std::to_string(growth) + " kB");
  for (std::size_t i = 0; i < std::min(problems.size(), kShownMismatches); ++i) {
    std::printf("soak: %s\n", problems[i].c_str());
  }
  if (!problems.empty()) {
    std::printf("soak: FAILED, %zu problems (files kept in %s)\n", problems.size(), dir.c_str());
    return 1;
  }
  std::printf("soak: every exchange came out as its fault defines\n");
  return 0;
}
