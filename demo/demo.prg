* A short tour of the qorfox shell.
VERSION
HELP
