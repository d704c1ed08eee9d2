"""A plain folder of pictures, videos and recordings, read as a Media profile."""
