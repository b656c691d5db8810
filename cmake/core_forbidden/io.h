// Stands in front of the real <io.h> for the core's sources: the core runs on any machine and
// reaches the operating system, the terminal and the sound only through the Machine it is given.
#error "<io.h> is a platform header: the core may not include it; go through the Machine instead"
