// The named mutex across processes: a forked child is another process of the
// same user. Each side makes its mutex after the fork, as two programs would.
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include "kernel_test_support.h"
#include "platform/win32/win32_kernel.h"

namespace {

// Parent and child talk through two pipes, one byte at a time. toChild_ carries the parent's
// go-aheads; toParent_ carries the child's progress letters and, last, the letter its body
// returned. Blocking reads put the steps of the two processes in order, so a test that adds a step
// needs a matching send and receive. Failures in the child travel as letters, because a gtest
// failure recorded there would stay in the child's copy of the test state.
class Mutexes : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // Set before any fork or CreateMutexA, so that both processes look for their locks in the
        // same folder and away from the user's real one.
        runtime_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", dir.path().c_str());
        // The process id keeps test programs that run at the same time apart. The name is built
        // before the fork, so the child inherits the parent's id in it and both sides mean the
        // same mutex.
        name_ = "Lumen(-1-" + std::to_string(getpid()) + ")";
        ASSERT_EQ(pipe(toChild_), 0);
        ASSERT_EQ(pipe(toParent_), 0);
    }
    void TearDown() override {
        for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]}) close(fd);
        KernelTest::TearDown();
    }
    // Runs `body` in a child process; its result byte comes back through Wait.
    template <typename Body>
    void Child(Body body) {
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            char result = body();
            if (write(toParent_[1], &result, 1) != 1) _exit(2);
            // _exit and not exit or a return: the child must not go on to run the remaining tests,
            // nor the destructors and exit handlers it copied from the parent. Reap sees a status
            // of 2 when the result byte could not be written.
            _exit(0);
        }
    }
    void Send(char c) { ASSERT_EQ(write(toChild_[1], &c, 1), 1); }
    char ReceiveInChild() {
        char c = 0;
        // A failed read gives '?', which no body waits for, so the body returns the letter of that
        // step.
        return read(toChild_[0], &c, 1) == 1 ? c : '?';
    }
    void SendFromChild(char c) {
        if (write(toParent_[1], &c, 1) != 1) _exit(2);
    }
    char Receive() {
        char c = 0;
        EXPECT_EQ(read(toParent_[0], &c, 1), 1);
        return c;
    }
    // What the child has sent already, without waiting; 0 if nothing.
    char ReceiveNow() {
        // With a timeout of 0, poll answers at once. Receive is called only when a byte is ready,
        // so it cannot block here.
        pollfd p{toParent_[0], POLLIN, 0};
        if (poll(&p, 1, 0) != 1) return 0;
        return Receive();
    }
    // Returns only once the child has ended, which a result byte from Receive does not show yet.
    void Reap() {
        int status = 0;
        ASSERT_EQ(waitpid(child_, &status, 0), child_);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    // Declared before runtime_, so the setting that points into this folder is destroyed before
    // the folder object is.
    TempDir dir;
    std::unique_ptr<ScopedEnv> runtime_;
    std::string name_;
    int toChild_[2], toParent_[2];
    pid_t child_ = -1;
};

TEST_F(Mutexes, AnOwnedMutexKeepsAnotherProcessOut) {
    Child([&] {
        // Holds the child back until the parent has created and taken the mutex. A child that came
        // first would make a new one and fail at 'b'.
        if (ReceiveInChild() != 'g') return 'a';
        HANDLE m = CreateMutexA(nullptr, FALSE, name_.c_str());
        if (!m || GetLastError() != ERROR_ALREADY_EXISTS) return 'b';
        if (WaitForSingleObject(m, 0) != WAIT_TIMEOUT) return 'c';  // the parent owns it
        SendFromChild('w');
        if (ReceiveInChild() != 'r') return 'd';
        // The parent sends 'r' only after its release, so this wait has nothing left to wait for
        // and shows that the mutex can now be taken.
        if (WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0) return 'e';
        if (!ReleaseMutex(m) || !CloseHandle(m)) return 'f';
        return 'k';
    });
    HANDLE m = CreateMutexA(nullptr, TRUE, name_.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS) << "a new mutex";
    Send('g');
    // A child that failed earlier sends 'a', 'b' or 'c' here in place of 'w', so the mismatch also
    // names the step.
    EXPECT_EQ(Receive(), 'w') << "the child could take the mutex while the parent owned it";
    EXPECT_TRUE(ReleaseMutex(m));
    Send('r');
    EXPECT_EQ(Receive(), 'k') << "the child failed at the step of that letter";
    Reap();
    EXPECT_TRUE(CloseHandle(m));
}

TEST_F(Mutexes, InitialOwnershipOfAnExistingMutexWaitsForIt) {
    Child([&] {
        HANDLE m = CreateMutexA(nullptr, TRUE, name_.c_str());
        if (!m) return 'a';
        SendFromChild('o');
        if (ReceiveInChild() != 'g') return 'b';
        usleep(100 * 1000);  // the parent is waiting in CreateMutexA by now, or soon will be
        // Sent before the release, not after it. The parent may wake as soon as the mutex is free
        // and looks for this byte without waiting, so it has to be in the pipe by then.
        SendFromChild('l');
        ReleaseMutex(m);
        return 'k';
    });
    EXPECT_EQ(Receive(), 'o');
    Send('g');
    HANDLE m = CreateMutexA(nullptr, TRUE, name_.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    // ReceiveNow must be used here: a blocking read would also pass if CreateMutexA had returned
    // too early. An empty pipe gives 0 and fails the check.
    EXPECT_EQ(ReceiveNow(), 'l') << "ownership came only once the child let go";
    EXPECT_EQ(Receive(), 'k');
    // A release succeeds only for the owner, so this shows that CreateMutexA gave ownership and
    // not just a handle.
    EXPECT_TRUE(ReleaseMutex(m)) << "the parent owns it";
    Reap();
    CloseHandle(m);
}

TEST_F(Mutexes, AProcessThatEndsLetsGo) {
    Child([&] {
        HANDLE m = CreateMutexA(nullptr, TRUE, name_.c_str());
        return m ? 'k' : 'a';  // ends owning it, without a release
    });
    EXPECT_EQ(Receive(), 'k');
    // Has to come before CreateMutexA. The child sends 'k' while it is still alive and still owns
    // the mutex; only its end lets go.
    Reap();
    HANDLE m = CreateMutexA(nullptr, FALSE, name_.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS) << "nobody else has it open any more";
    EXPECT_EQ(WaitForSingleObject(m, 0), (DWORD)WAIT_OBJECT_0);
    ReleaseMutex(m);
    CloseHandle(m);
}

TEST_F(Mutexes, OwnershipWithinTheProcess) {
    HANDLE a = CreateMutexA(nullptr, TRUE, name_.c_str());
    // A second handle to the same mutex. The owner is this process, so asking for ownership again
    // succeeds at once instead of waiting for itself.
    HANDLE b = CreateMutexA(nullptr, TRUE, name_.c_str());
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_NE(a, b);
    EXPECT_EQ(WaitForSingleObject(b, 0), (DWORD)WAIT_OBJECT_0) << "owned recursively";
    // Three takes need three releases: one from each CreateMutexA and one from the wait. They go
    // through b, a, b, so the count must belong to the mutex and not to a handle; the fourth
    // release, below, fails.
    for (int i = 0; i < 3; i++) EXPECT_TRUE(ReleaseMutex(i % 2 ? a : b)) << "release " << i;
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(a)) << "released more often than taken";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_OWNER);
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_FALSE(CloseHandle(b));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_FAILED);
    // GetCurrentProcess gives the constant -1 and not a real handle, so closing it succeeds and
    // leaves it usable.
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
    EXPECT_EQ(GetCurrentProcess(), (HANDLE)(intptr_t)-1);
}

TEST_F(Mutexes, NamesNeverReachOutsideTheLockFolder) {
    // The last three would meet in one file if a slash became an underscore, or became %2F while a
    // percent sign was left as it is.
    const char* names[] = {"../../escape", "/etc/passwd", "..", "a/b", "a_b", "a%2Fb"};
    std::vector<HANDLE> handles;
    for (const char* name : names) {
        HANDLE m = CreateMutexA(nullptr, FALSE, name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS) << name << " is a mutex of its own";
        // Kept open until the end, so that two names sharing one mutex would show up as
        // ERROR_ALREADY_EXISTS.
        handles.push_back(m);
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        files.push_back(entry.path().string());
    // The recursive walk also lists the folder itself: 1 + 3 * 6 = 19 entries.
    EXPECT_EQ(files.size(), 1 + 3 * std::size(names)) << "the lanterna folder, three files per name";
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    for (const std::string& f : files) EXPECT_EQ(f.rfind(dir.path() + "/lanterna", 0), 0u) << f;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/../escape.lock"));
    for (HANDLE m : handles) CloseHandle(m);
}

TEST_F(Mutexes, ALockFolderOthersCouldTouchIsRefused) {
    struct Case {
        const char* what;
        void (*make)(const std::string& lockFolder, const std::string& elsewhere);
    } cases[] = {
        {"writable by all",
         [](const std::string& f, const std::string&) {
             std::filesystem::create_directory(f);
             // Set with chmod because the umask takes bits away from the mode of a newly created
             // folder.
             chmod(f.c_str(), 0777);
         }},
        {"a link to another folder",
         [](const std::string& f, const std::string& elsewhere) {
             std::filesystem::create_directory(elsewhere);
             std::filesystem::create_directory_symlink(elsewhere, f);
         }},
    };
    for (const Case& c : cases) {
        TempDir runtime;
        // Takes the place of the fixture's folder for one round. Each case needs a fresh one, as
        // both create an entry named lanterna.
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
        c.make(runtime / "lanterna", runtime / "elsewhere");
        testing::internal::CaptureStderr();
        SetLastError(0);
        EXPECT_EQ(CreateMutexA(nullptr, TRUE, name_.c_str()), nullptr) << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED) << c.what;
        EXPECT_NE(err.find("not a folder of this user's alone"), std::string::npos) << c.what << ": " << err;
        // In the case of the link, a lock file here would mean that the link was followed before
        // it was refused.
        EXPECT_FALSE(std::filesystem::exists(runtime / ("elsewhere/" + name_ + ".lock"))) << c.what;
    }
}

}  // namespace

namespace {

// A relative XDG_RUNTIME_DIR would put the lock folder under whatever the
// current folder is; the XDG rules say to ignore it, as an unset one.
TEST_F(Mutexes, ARelativeRuntimeFolderIsIgnored) {
    TempDir work;
    const std::string saved = std::filesystem::current_path();
    // A relative value is resolved against the current folder, so a lock folder made by mistake
    // would land in work, where the checks below look.
    std::filesystem::current_path(work.path());
    for (const char* relative : {".", "run", "./"}) {
        ScopedEnv env("XDG_RUNTIME_DIR", relative);
        // The folder has to exist for this value; otherwise its absence alone could explain why no
        // lock folder appears in it.
        if (std::string(relative) == "run") std::filesystem::create_directory(work / "run");
        HANDLE mutex = CreateMutexA(nullptr, TRUE, name_.c_str());
        // EXPECT and not ASSERT: an early return would skip putting the current folder back, and
        // later tests share this process.
        EXPECT_NE(mutex, nullptr) << relative;
        if (mutex) {
            ReleaseMutex(mutex);
            CloseHandle(mutex);
        }
        EXPECT_FALSE(std::filesystem::exists(work / "lanterna")) << relative;
        EXPECT_FALSE(std::filesystem::exists(work / "run/lanterna")) << relative;
        std::filesystem::remove_all(work / "run");
    }
    std::filesystem::current_path(saved);
}

}  // namespace
