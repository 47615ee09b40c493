// Writes the lyrics language detector's score tables as a source file:
//   language_table_writer > lyrics/LanguageScoreTables.cpp
#include <iostream>

#include "tools/language_tables/language_tables.h"

int main()
{
    std::cout << language_tables::write_source(language_tables::build());
    return 0;
}
