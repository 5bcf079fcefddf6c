// Which of the row-fill widths this processor runs.
#include "draw/row_fill.h"

namespace zantrel {

bool store_width_supported(int32_t bytes) {
    return (bytes == store_bytes_sse2 || bytes == store_bytes_avx2 || bytes == store_bytes_avx512) &&
           bytes <= widest_store_bytes();
}

} // namespace zantrel
