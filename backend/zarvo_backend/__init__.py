"""The parsing back end: reads account returns into the case's record stores."""
