#pragma once

namespace zuvek {

// Keeps the `max_files` most recently created pictures (*.jpg, *.png, *.jpeg) directly in the
// folder "cache" of the working directory and deletes the older ones. Pictures that cannot be
// deleted are skipped; prints the number deleted when there were any.
void clean_cache(int max_files = 10);

}  // namespace zuvek
