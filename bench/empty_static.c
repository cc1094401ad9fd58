/* The empty static program a whole run is timed against: bench/figures.sh
   builds it with cc -O2 -static. */
int main(void) { return 0; }
