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
        RETURN_HR_IF(E_POINTER, !part);
        // Never counts further than the room left: an overlong part is not read to its end.
        for (; *part != '\0'; ++part) {
            RETURN_HR_IF(hresult_from_error(ERROR_FILENAME_EXCED_RANGE), used == MAX_PATH - 1);
            joined[used++] = *part;
        }
    }
    joined[used] = '\0';
    memcpy(path, joined, used + 1);
    return S_OK;
}

}  // namespace platform
