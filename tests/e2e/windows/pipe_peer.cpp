// The server end of a named pipe, for the end-to-end tests under Wine to give a program as its
// output or its input by the pipe's name. It makes \\.\pipe\NAME with one instance, says
// "listening", and lets one client connect; then
//   pipe_peer take NAME FILE  reads the first of the client's bytes, says "connected" (or "no
//                             bytes" where the client went without writing any), waits for a line
//                             on its standard input, reads the rest, and puts every byte in FILE;
//   pipe_peer give NAME FILE  writes the bytes of FILE to the client, says "given", and waits for
//                             a line on its standard input before it closes the pipe;
// and says "done". The line it waits for is how a test keeps a program's write to the pipe, or
// its read of it, waiting for as long as it likes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

namespace {

void say(const char* what) {
    std::fputs(what, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool awaitLine() {
    char line[16];
    return std::fgets(line, sizeof line, stdin) != nullptr;
}

std::vector<char> buffer(65536);

int take(HANDLE pipe, std::FILE* file) {
    DWORD got = 0;
    if (!ReadFile(pipe, buffer.data(), 100, &got, nullptr) || got == 0) {
        say("no bytes");
        return 1;
    }
    std::fwrite(buffer.data(), 1, got, file);
    say("connected");
    if (!awaitLine()) return 1;
    while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0)
        std::fwrite(buffer.data(), 1, got, file);
    return 0;
}

int give(HANDLE pipe, std::FILE* file) {
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
        DWORD put = 0;
        if (!WriteFile(pipe, buffer.data(), static_cast<DWORD>(n), &put, nullptr) || put != n) {
            say("not given");
            return 1;
        }
    }
    say("given");
    return awaitLine() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool taking = argc == 4 && std::strcmp(argv[1], "take") == 0;
    if (argc != 4 || (!taking && std::strcmp(argv[1], "give") != 0)) {
        say("usage: pipe_peer take|give NAME FILE");
        return 2;
    }
    std::wstring name = L"\\\\.\\pipe\\";
    for (const char* c = argv[2]; *c; ++c) name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    // Small buffers, so that a writer waits soon once nothing is read.
    const HANDLE pipe = CreateNamedPipeW(name.c_str(), taking ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    std::FILE* file = std::fopen(argv[3], taking ? "wb" : "rb");
    if (pipe == INVALID_HANDLE_VALUE || !file) {
        say("no pipe or no file");
        return 1;
    }
    say("listening");
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
        say("no client");
        return 1;
    }
    const int status = taking ? take(pipe, file) : give(pipe, file);
    std::fclose(file);
    CloseHandle(pipe);
    if (status == 0) say("done");
    return status;
}
