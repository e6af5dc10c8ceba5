// Writes UTF-8 text to standard output and standard error in pieces that cut its sequences, as a
// stream can cut them between two writes; the console test compares what arrives with the text.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "tools/kelread/console_output.h"

int main() {
    // Bytes as they are, "\n" included, as kelread writes them.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Renée Façon / План / 設計, each cut inside a sequence, the last one twice.
    const char* const out_pieces[] = {"Ren\xc3",
                                      "\xa9",
                                      "e Fa\xc3\xa7on\n\xd0",
                                      "\x9f\xd0\xbb\xd0",
                                      "\xb0\xd0\xbd\n\xe8",
                                      "\xa8",
                                      "\xad\xe8\xa8\x88\n"};
    // этажа
    const char* const err_pieces[] = {"\xd1", "\x8d\xd1\x82\xd0\xb0\xd0\xb6\xd0\xb0\n"};
    for (const char* piece : out_pieces) {
        if (!kelread::write_utf8(stdout, piece, std::strlen(piece))) {
            return 1;
        }
    }
    std::fflush(stdout);
    for (const char* piece : err_pieces) {
        if (!kelread::write_utf8(stderr, piece, std::strlen(piece))) {
            return 1;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
