// Key search of the main parameter file, shared by read_param and the
// source-depth limit reader.
#pragma once

class text_file;

enum class key_mode { column, token };

// Positions the file just after the first record that carries the key,
// searching from the first record; false when the key is not met within
// 10000 records (in token mode empty and all-blank records are not counted).
bool find_key(text_file& f, const char* key, key_mode mode);
