// Placeholder: the ELF note with the program's version is written here.
