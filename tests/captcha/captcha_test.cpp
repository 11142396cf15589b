// Tests arrive with their subsystem.
