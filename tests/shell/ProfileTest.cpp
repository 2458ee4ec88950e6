// The settings store against damaged and hostile profile folders: files it
// cannot read, things that are no files, planted links, no home folder, a
// kill in the middle of a save, files from other editors.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../BytesRead.h"
#include "ProfileFixture.h"
#include "platform/Profile.h"
#include "shell/ZorvexReg.h"
#include "sound/SoundSettings.h"

namespace fs = std::filesystem;

namespace {

// The user the unreadable file is handed to: root can read a file whatever its permission bits
// say.
constexpr uid_t kNobody = 65534;

// Binary, so that carriage returns and other bytes compare as they are on disk. A file that cannot
// be opened gives an empty string.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates the profile folder when it is not there yet and replaces any earlier text. The stream is
// a temporary, so the file is closed before the function returns.
void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

void ChownTree(const fs::path& root, uid_t uid) {
  ::lchown(root.c_str(), uid, uid);
  // lchown changes a link itself and not what it points to, so a link in the tree cannot pass the
  // new owner on to a file outside it.
  for (const auto& e : fs::recursive_directory_iterator(root)) ::lchown(e.path().c_str(), uid, uid);
}

// Runs fn in a child process, as the given user when this process may
// switch to it, and hands back what fn printed to its pipe, or nothing when
// the child did not finish within the time (it is then killed).
std::optional<std::string> InChild(const std::function<std::string()>& fn, std::optional<uid_t> asUser,
                                   int timeoutMs = 10000) {
  int fds[2];
  // The pipe has to exist before the fork so that both processes hold its ends. Each then closes
  // the end it does not use.
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The groups go first: once setuid has given up root, the process may no longer change them.
    // Exit code 3 reaches the caller as an empty result.
    if (asUser && (::setgroups(0, nullptr) != 0 || ::setgid(*asUser) != 0 || ::setuid(*asUser) != 0)) _exit(3);
    const std::string out = fn();
    if (::write(fds[1], out.data(), out.size()) < 0) _exit(4);
    // _exit leaves without running the exit handlers and destructors that the child copied from
    // the test program.
    _exit(0);
  }
  ::close(fds[1]);
  std::string out;
  bool ended = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!ended && std::chrono::steady_clock::now() < until) {
    pollfd p{fds[0], POLLIN, 0};
    // Waits in slices of 50 ms, so the deadline is looked at again even when the child stays
    // silent.
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    // A read of 0 means that every write end is closed. That can only happen because the parent
    // closed its own copy after the fork.
    if (n <= 0) {
      ended = true;
    } else {
      out.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fds[0]);
  // A child that is still busy has to be killed first, or the waitpid below would block for as
  // long as it hangs.
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A timeout, a death by signal and a nonzero exit code all give the same empty result.
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// What the game does in a run: load at start, save the player's new values
// at the end. Prints what it loaded.
std::string LoadAndSave() {
  CZorvexReg reg;
  reg.Load();
  // The bar keeps the two values apart: Taro and Japan give "Taro|Japan", and a store that yields
  // nothing gives "|".
  const std::string loaded = reg.m_strName + "|" + reg.m_strAria;
  reg.m_strName = "New";
  reg.m_strAria = "UK";
  reg.Save();
  return loaded;
}

// Adds to the profile folder fixture the path of the store and a listing of its folder, with which
// tests show that a save left no other file.
class ProfileStore : public ProfileDir {
 protected:
  fs::path Profile() const { return Folder() / "profile.ini"; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Folder())) names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ProfileStore, WhatCannotBeReadIsReadAsEmptyAndNeverReplaced) {
  const std::string kept = "# profile of this program; edit at your own risk\n\taria\tJapan\n\tname\tTaro\n";
  struct Case {
    const char* name;
    // Puts the obstacle where the profile belongs; unchanged later tells whether it is still there
    // as planted.
    std::function<void(const fs::path&)> plant;
    bool asOtherUser;
    std::function<bool(const fs::path&)> unchanged;
  };
  auto sameText = [&](const fs::path& p) {
    // The file may still have no permissions at all, so the right to read it is given back before
    // its text is compared.
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
    // symlink_status does not follow links, so a link put in the file's place would not pass as a
    // regular file.
    return fs::is_regular_file(fs::symlink_status(p)) && ReadText(p) == kept;
  };
  // The padding alone is as long as the largest profile allowed, so together with the kept entries
  // the file is over the limit.
  const std::string big = kept + "#" + std::string(plat::kMaxProfileBytes, 'x') + "\n";
  const std::vector<Case> cases = {
      {"no read permission",
       [&](const fs::path& p) {
         WriteText(p, kept);
         fs::permissions(p, fs::perms::none);
       },
       true, sameText},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false,
       [](const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); }},
      {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, false,
       [](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == "/dev/zero"; }},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, false,
       [](const fs::path& p) { return fs::is_directory(p / "inside"); }},
      {"larger than any profile", [&](const fs::path& p) { WriteText(p, big); }, false,
       [&](const fs::path& p) { return ReadText(p) == big; }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    tc.plant(Profile());
    // Only root has to switch user. Any other user is already shut out of its own file by the
    // empty permissions.
    const bool switchUser = tc.asOtherUser && ::geteuid() == 0;
    if (switchUser) ChownTree(m_dir, kNobody);
    // Runs in a child because opening a FIFO without a writer can block and /dev/zero has no end.
    // After ten seconds the child is killed and the test fails instead of hanging.
    const auto loaded = InChild(LoadAndSave, switchUser ? std::optional<uid_t>(kNobody) : std::nullopt);
    if (switchUser) ChownTree(m_dir, ::geteuid());
    ASSERT_TRUE(loaded) << "the store hung or died";
    // Both values loaded as empty strings, with only the separator between them.
    EXPECT_EQ(*loaded, "|");
    EXPECT_TRUE(tc.unchanged(Profile()));
    EXPECT_EQ(Names(), std::vector<std::string>{"profile.ini"}) << "a temporary file was left";
  }
}

TEST_F(ProfileStore, FailedWriteKeepsTheOldStoreAndLeavesNothingBehind) {
  CZorvexReg reg;
  reg.m_strName = "Kept";
  ASSERT_TRUE(reg.Save());
  const std::string before = ReadText(Profile());
  // A disk that takes only a few bytes more: the new store cannot be written.
  const auto result = InChild(
      [] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Set in the child only, because a lowered limit would also hit the files that later tests
        // write. With SIGXFSZ ignored, a write past 16 bytes returns an error instead of ending
        // the process.
        const rlimit small{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &small);
        if (CZorvexReg::WriteString("", "name", "Lost")) return std::string("written");
        return "failed: " + plat::LastProfileSaveError();
      },
      std::nullopt);
  ASSERT_TRUE(result);
  // Running into the file size limit is reported in the same words as a full disk.
  EXPECT_EQ(*result, "failed: the disk is full.");
  EXPECT_EQ(ReadText(Profile()), before);
  EXPECT_EQ(Names(), std::vector<std::string>{"profile.ini"});
}

// A save killed before its rename leaves the new file under a passing
// name, the player's name and area in it: the next start removes it, and
// keeps whatever else is in the folder.
TEST_F(ProfileStore, LeftoversOfAnInterruptedSaveGoAtTheNextStart) {
  WriteText(Profile(), "\tname\tTaro\n\taria\tJapan\n");
  const std::string half = "# profile of this program; edit at your own risk\n\tname\tHalf\n";
  // Three forms of passing name, each with a different ending after the profile's name, and all
  // have to go.
  for (const char* leftover : {".profile.ini.part-a1B2c3", ".profile.ini.new-Ab12Cd34Ef", "profile.ini.k3j4h5g6"}) {
    WriteText(Folder() / leftover, half);
  }
  WriteText(Folder() / "profile.ini.backup", half);  // not a form a save makes
  WriteText(Folder() / "notes.txt", half);
  fs::create_symlink(m_dir / "elsewhere", Folder() / "profile.ini.a1b2c3d4");  // only files are removed
  // A folder stays too, even though its name has the form of a leftover.
  fs::create_directories(Folder() / "profile.ini.z9y8x7w6");
  CZorvexReg reg;
  // No save follows, so the cleaning up has to happen in Load.
  reg.Load();
  EXPECT_EQ(reg.m_strName, "Taro");
  EXPECT_EQ(reg.m_strAria, "Japan");
  EXPECT_EQ(Names(), (std::vector<std::string>{"notes.txt", "profile.ini", "profile.ini.a1b2c3d4", "profile.ini.backup",
                                               "profile.ini.z9y8x7w6"}));
}

TEST_F(ProfileStore, PlantedLinkBesideTheProfileIsNeverWrittenThrough) {
  const fs::path victim = m_dir / "victim.txt";
  struct Case {
    const char* name;
    bool targetExists;
  };
  for (const Case& tc : {Case{"link to a file", true}, Case{"dangling link", false}}) {
    SCOPED_TRACE(tc.name);
    // Each round starts from an empty folder and without the victim, so nothing from the first
    // case can hide a failure in the second.
    fs::remove_all(Folder());
    fs::remove(victim);
    fs::create_directories(Folder());
    if (tc.targetExists) WriteText(victim, "precious\n");
    // A save that opened this name for writing would follow the link and overwrite the victim, or
    // create it where the link dangles.
    fs::create_symlink(victim, Folder() / "profile.ini.tmp");
    const auto loaded = InChild(LoadAndSave, std::nullopt);
    ASSERT_TRUE(loaded);
    // In the dangling case the victim must still be missing after the save.
    EXPECT_EQ(fs::exists(victim), tc.targetExists);
    if (tc.targetExists) {
      EXPECT_EQ(ReadText(victim), "precious\n");
    }
    EXPECT_TRUE(fs::is_symlink(Folder() / "profile.ini.tmp"));
    // The save has to succeed beside the link, not just leave it alone, so the new values are
    // loaded again.
    CZorvexReg again;
    again.Load();
    EXPECT_EQ(again.m_strName, "New");
    EXPECT_EQ(again.m_strAria, "UK");
    EXPECT_EQ(Names(), (std::vector<std::string>{"profile.ini", "profile.ini.tmp"}));
  }
}

// Sets or clears HOME and XDG_CONFIG_HOME for the life of the guard.
class HomeGuard {
 public:
  HomeGuard(const char* home, const char* xdg) {
    // This order fixes the places in m_old that the destructor relies on: 0 for HOME, 1 for
    // XDG_CONFIG_HOME.
    for (const char* n : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* v = std::getenv(n);
      // Copied into a string because the pointer from getenv may no longer hold the old value once
      // the variable is set anew.
      m_old.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    Set("HOME", home);
    Set("XDG_CONFIG_HOME", xdg);
  }
  // A variable that was not set before is removed again rather than left as an empty string.
  ~HomeGuard() {
    Set("HOME", m_old[0] ? m_old[0]->c_str() : nullptr);
    Set("XDG_CONFIG_HOME", m_old[1] ? m_old[1]->c_str() : nullptr);
  }

 private:
  // Null removes the variable; an empty string sets it to empty. The tests need both cases.
  static void Set(const char* n, const char* v) {
    if (v) {
      setenv(n, v, 1);
    } else {
      unsetenv(n);
    }
  }
  std::vector<std::optional<std::string>> m_old;
};

TEST_F(ProfileStore, HomeComesFromTheEnvironmentOrThePasswordDatabase) {
  // The entry of the user running the test, whose home folder is the last resort when the
  // environment gives no usable path.
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  const std::string fromDb = std::string(pw->pw_dir) + "/.config/wexco/ZorvexC/profile.ini";
  const std::string xdg = m_dir.string();
  struct Case {
    const char* home;
    const char* xdg;
    std::string path;
  };
  // An absolute XDG_CONFIG_HOME wins, then an absolute HOME with /.config added, then the password
  // database. Empty and relative values are passed over as if they were not set.
  const std::vector<Case> cases = {
      {"/h", xdg.c_str(), xdg + "/wexco/ZorvexC/profile.ini"},
      {"/h", nullptr, "/h/.config/wexco/ZorvexC/profile.ini"},
      {"/h", "relative/xdg", "/h/.config/wexco/ZorvexC/profile.ini"},
      {nullptr, nullptr, fromDb},
      {"", "", fromDb},
      {"relative/home", nullptr, fromDb},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string(tc.home ? tc.home : "(unset)") + " / " + (tc.xdg ? tc.xdg : "(unset)"));
    // Lives for one case only, so the fixture's own XDG_CONFIG_HOME is back before the next.
    HomeGuard env(tc.home, tc.xdg);
    EXPECT_EQ(plat::ProfilePath(), tc.path);
  }
}

TEST_F(ProfileStore, WithoutAnyHomeNothingIsKeptAnywhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to switch to a user without a password entry";
  // A starting point only: the loop below moves on to the first user id without a password entry.
  uid_t stranger = 54321;
  while (::getpwuid(stranger)) ++stranger;
  // The child works in this folder and may write to it, so a store saved under a relative path
  // would show up here.
  const fs::path cwd = m_dir / "cwd";
  fs::create_directories(cwd);
  ChownTree(m_dir, stranger);
  const auto result = InChild(
      [&] {
        // Cleared inside the child, so the parent's environment stays as it is.
        unsetenv("HOME");
        unsetenv("XDG_CONFIG_HOME");
        if (::chdir(cwd.c_str()) != 0) return std::string("chdir");
        CZorvexReg reg;
        reg.Load();
        reg.m_strName = "Nobody";
        return plat::ProfilePath() + "|" + reg.m_strName + "|" + (reg.Save() ? "saved" : "not saved");
      },
      stranger);
  ChownTree(m_dir, ::geteuid());
  ASSERT_TRUE(result);
  // The path is empty and Save reports failure, while the name set in memory after Load is kept.
  EXPECT_EQ(*result, "|Nobody|not saved");
  EXPECT_TRUE(fs::is_empty(cwd));
  // This is where an empty home with /.config added to it would lead.
  EXPECT_FALSE(fs::exists("/.config/wexco"));
}

TEST_F(ProfileStore, NameAndAreaReachTheDiskInOneRename) {
  CZorvexReg reg;
  reg.m_strName = "Old";
  reg.m_strAria = "Japan";
  ASSERT_TRUE(reg.Save());
  // Nonblocking, so the reading loop below ends when no event is left instead of waiting for
  // another.
  const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(in, 0);
  // Added after the first save: the folder has to exist by then, and the rename of that save must
  // not be counted.
  ASSERT_GE(::inotify_add_watch(in, Folder().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  reg.m_strName = "New";
  reg.m_strAria = "UK";
  ASSERT_TRUE(reg.Save());
  int renames = 0;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(p);
      // A finished save shows as profile.ini being moved into place. The events for closed files
      // are read as well but not counted.
      if ((ev->mask & IN_MOVED_TO) && ev->len && std::strcmp(ev->name, "profile.ini") == 0) ++renames;
      // Events vary in size: each is followed by len bytes of name, which have to be skipped to
      // reach the next.
      p += sizeof(inotify_event) + ev->len;
    }
  }
  ::close(in);
  // Two renames would mean that name and area are stored one after the other, and a kill in
  // between would leave the new name with the old area.
  EXPECT_EQ(renames, 1);
  CZorvexReg again;
  again.Load();
  EXPECT_EQ(again.m_strName, "New");
  EXPECT_EQ(again.m_strAria, "UK");
}

// The sound settings as the program keeps them: taken from the sound layer
// at the end, written with the other values, given back to it at the next
// start.
TEST_F(ProfileStore, SoundSettingsComeBackAtTheNextStart) {
  using snd::SOUND_GROUP_EFFECTS;
  using snd::SOUND_GROUP_SPEECH;
  snd::SetGroupVolumeDb(SOUND_GROUP_SPEECH, -6);
  snd::SetGroupVolumeDb(SOUND_GROUP_EFFECTS, -15);
  snd::SetNarrowStereo(true);
  snd::SetMaxClipMb(40);
  CZorvexReg reg;
  reg.m_strName = "Taro";
  // Save writes what the object holds, so the values have to be taken from the sound layer first.
  reg.TakeSoundSettings();
  ASSERT_TRUE(reg.Save());

  // Sets the layer to other values, so the checks below can only pass if the saved ones came back
  // through the file.
  snd::SetGroupVolumeDb(SOUND_GROUP_SPEECH, 0);
  snd::SetGroupVolumeDb(SOUND_GROUP_EFFECTS, 0);
  snd::SetNarrowStereo(false);
  snd::SetMaxClipMb(snd::kDefaultMaxClipMb);
  CZorvexReg next;
  next.Load();
  // Load only fills the object; this call hands the values on to the sound layer.
  next.ApplySoundSettings();
  EXPECT_EQ(snd::GroupVolumeDb(SOUND_GROUP_SPEECH), -6);
  EXPECT_EQ(snd::GroupVolumeDb(SOUND_GROUP_EFFECTS), -15);
  EXPECT_TRUE(snd::NarrowStereo());
  EXPECT_EQ(snd::MaxClipMb(), 40);
  EXPECT_EQ(next.m_strName, "Taro");

  // What a first run, a hand-edited or a damaged profile gives.
  struct Case {
    const char* text;
    int speechDb, effectsDb;
    bool narrow;
    int clipMb = snd::kDefaultMaxClipMb;
  };
  // Volumes are held to steps of 3 dB from -30 to 0: -7 becomes -9, 3 becomes 0 and -99 becomes
  // -30. Text that is not wholly a number, such as "-6dB" or "2x", gives the default, and a file
  // limit out of range goes to the nearest bound.
  const Case cases[] = {
      {"", snd::kDefaultSpeechDb, snd::kDefaultEffectsDb, false},
      {"\tspeech_volume\t-7\n\teffects_volume\t3\n\tnarrow_stereo\t1\n\tsound_file_limit_mb\t99999\n", -9, 0, true,
       snd::kMaxClipMb},
      {"\tspeech_volume\tloud\n\teffects_volume\t-6dB\n\tnarrow_stereo\tyes\n\tsound_file_limit_mb\t2x\n",
       snd::kDefaultSpeechDb, snd::kDefaultEffectsDb, false},
      {"\tspeech_volume\t-99\n\teffects_volume\t\n\tsound_file_limit_mb\t0\n", -30, snd::kDefaultEffectsDb, false,
       snd::kMinClipMb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText(Folder() / "profile.ini", c.text);
    CZorvexReg reg2;
    reg2.Load();
    reg2.ApplySoundSettings();
    EXPECT_EQ(snd::GroupVolumeDb(SOUND_GROUP_SPEECH), c.speechDb);
    EXPECT_EQ(snd::GroupVolumeDb(SOUND_GROUP_EFFECTS), c.effectsDb);
    EXPECT_EQ(snd::NarrowStereo(), c.narrow);
    EXPECT_EQ(snd::MaxClipMb(), c.clipMb);
  }
  // The sound layer outlives the fixture, so its settings are put back for later tests.
  snd::SetMaxClipMb(snd::kDefaultMaxClipMb);
  snd::SetGroupVolumeDb(SOUND_GROUP_SPEECH, 0);
  snd::SetGroupVolumeDb(SOUND_GROUP_EFFECTS, 0);
  snd::SetNarrowStereo(false);
}

TEST_F(ProfileStore, FilesFromOtherEditorsAndEarlierVersionsLoad) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The file holds a backslash and a t inside the name, which load as one tab. The last case also
  // has no line end after its final entry.
  const std::vector<Case> cases = {
      {"as this program writes it",
       "# profile of this program; edit at your own risk\n\taria\tJapan\n\tname\tTa\\tro\n"},
      {"CRLF line ends", "# profile of this program; edit at your own risk\r\n\taria\tJapan\r\n\tname\tTa\\tro\r\n"},
      {"byte-order mark", "\xEF\xBB\xBF\taria\tJapan\n\tname\tTa\\tro\n"},
      {"byte-order mark and CRLF", "\xEF\xBB\xBF\taria\tJapan\r\n\tname\tTa\\tro"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    WriteText(Folder() / "profile.ini", tc.text);
    CZorvexReg reg;
    reg.Load();
    EXPECT_EQ(reg.m_strAria, "Japan");
    // Also shows that the carriage return of a CRLF line does not become part of the value.
    EXPECT_EQ(reg.m_strName, "Ta\tro");
  }
}

TEST_F(ProfileStore, LoadAndSaveReadTheFileOnceEach) {
  // Close to the largest profile, with room for the entries a save adds.
  const std::string text = "\taria\tJapan\n\tname\tTaro\nother\tpadding\t" +
                           std::string(static_cast<size_t>(plat::kMaxProfileBytes) - 400, 'p') + "\n";
  WriteText(Folder() / "profile.ini", text);
  // Nearly the whole file is padding, so a second full read would stand out clearly in the byte
  // counts below.
  const auto size = static_cast<long long>(text.size());
  CZorvexReg reg;
  // Only differences of the counter are used, so what was read before does not matter.
  long long before = BytesRead();
  reg.Load();
  const long long load = BytesRead() - before;
  EXPECT_EQ(reg.m_strName, "Taro");
  reg.m_strName = "Hanako";
  before = BytesRead();
  ASSERT_TRUE(reg.Save());
  const long long save = BytesRead() - before;
  // The whole file has to be read at least once.
  EXPECT_GE(load, size);
  // Reading it twice would cost at least 2 * size, so the bound of one and a half leaves room for
  // small reads but not for a second pass.
  EXPECT_LT(load, size + size / 2);
  EXPECT_LT(save, size + size / 2);
  // Entries of other sections are kept.
  EXPECT_EQ(plat::GetProfileString("other", "padding", "").size(), static_cast<size_t>(plat::kMaxProfileBytes) - 400);
}

}  // namespace
