// The Access (Jet 4) file engine lives in this folder.
