#include "platform/path.h"

#include <cstring>

#include "platform/result.h"

namespace platform {

HRESULT join_path(char (&path)[MAX_PATH], std::initializer_list<const char*> parts) {
    // Composed apart first, so that a refused join leaves `path` untouched and a part may be read
    // from `path` itself.
    char joined[MAX_PATH];
    size_t used = 0;
    for (const char* part : parts) {
        if (!part) {
            return TRACED(E_POINTER);
        }
        // Never counts further than the room left: an overlong part is not read to its end.
        for (; *part != '\0'; ++part) {
            if (used == MAX_PATH - 1) {
                return TRACED(hresult_from_error(ERROR_FILENAME_EXCED_RANGE));
            }
            joined[used++] = *part;
        }
    }
    joined[used] = '\0';
    memcpy(path, joined, used + 1);
    return S_OK;
}

}  // namespace platform
