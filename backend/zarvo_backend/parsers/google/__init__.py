"""Google returns: one ZIP per service resource, each with its export summary,
read into one Google profile per account (GAIA id)."""
