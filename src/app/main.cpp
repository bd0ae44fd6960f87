// Program entry: start-up checks, the error handlers, the main procedure QUILLET, quit.
int main() { return 0; }
