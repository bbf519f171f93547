// Keeps a subsystem library non-empty while its sources are being written.
